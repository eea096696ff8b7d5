// The master-data pages against the real server: a customer with an opening
// debt and its confirmation day, a supplier, a product in a must-round base
// unit with a conversion unit and an image, the active switch; the
// spreadsheet import from the downloaded template through dry run, import
// and update; and hostile names and colours that must stay plain text.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const ExcelJS = require('exceljs')

const OWNER = { full_name: 'Phạm Văn Danh', username: 'chudanhmuc', password: 'matkhau5' }
const HOSTILE_NAME = '<img src=x onerror=alert(1)>'
const HOSTILE_COLOR = 'red;background:url(x)'
// A one-pixel PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function openPageByMenu(page, label, heading = label) {
  const nav = page.getByRole('navigation', { name: 'Menu chính' })
  const group = nav.getByRole('button', { name: 'Danh mục' })
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click()
  await nav.getByRole('link', { name: label, exact: true }).click()
  await page.getByRole('heading', { name: heading, level: 1 }).waitFor()
}

/** Picks an option of a select, creating it when `create` is given and it does not exist. */
async function pick(scope, combobox, option, { create } = {}) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  if (create) {
    // The search box takes the focus as the list opens.
    await scope.page().waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Tìm kiếm...')
    await scope.page().keyboard.type(option)
    await scope.getByRole('button', { name: create }).waitFor({ state: 'attached' })
    await scope.page().keyboard.press('Enter')
  } else {
    await scope.page().getByRole('option', { name: option, exact: true }).click()
  }
}

async function workbookBytes(rows) {
  const book = new ExcelJS.Workbook()
  const sheet = book.addWorksheet('Dữ liệu')
  for (const r of rows) sheet.addRow(r)
  return Buffer.from(await book.xlsx.writeBuffer())
}

describe('master-data pages', () => {
  let server
  let browser
  let light
  let dark
  let token
  const api = (method, path, body) => apiCall(server, method, path, body, token)

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    assert.equal(login.status, 200, login.text)
    token = login.json.access_token
    browser = await launchBrowser()
    light = await openPage(browser, server)
    await signIn(light.page, server)
    dark = await openPage(browser, server, { colorScheme: 'dark' })
    await signIn(dark.page, server)
    for (const { page } of [light, dark]) page.on('dialog', (d) => {
      light.problems.push(`a script opened a ${d.type()} dialog: ${d.message()}`)
      void d.dismiss()
    })
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('a customer with an opening debt, a supplier, a must-round unit, a product with a conversion unit and an image', async () => {
    const { page } = light
    await openPageByMenu(page, 'Đơn vị tính')
    await page.getByRole('button', { name: 'Thêm đơn vị tính' }).click()
    await page.getByRole('dialog').getByLabel('Tên đơn vị').fill('viên')
    await page.getByRole('dialog').getByRole('button', { name: 'Lưu' }).click()
    const round = page.getByRole('switch', { name: 'Bắt buộc làm tròn: viên' })
    await round.click()
    await page.waitForFunction(() => document.querySelector('[aria-label="Bắt buộc làm tròn: viên"]')?.getAttribute('aria-checked') === 'true')
    const mustRound = await api('GET', '/units-must-round')
    assert.deepEqual(mustRound.json.data.map((m) => m.unit_name), ['viên'])
    await shot(page, 'master-units-light')

    await openPageByMenu(page, 'Khách hàng')
    await page.getByRole('button', { name: 'Thêm KH' }).click()
    let form = page.getByRole('dialog', { name: 'Thêm khách hàng' })
    await form.getByLabel('Tên khách hàng').fill('Cửa hàng Hoa Mai')
    await form.getByLabel('Số dư công nợ đầu kỳ (₫) — âm = ta nợ KH').fill('1500000')
    await form.getByText('Có nợ đầu kỳ nhưng chưa có ngày xác nhận', { exact: false }).waitFor()
    await form.getByLabel('Ngày xác nhận công nợ đầu kỳ').fill('14/12/2026')
    await form.getByLabel('Ngày xác nhận công nợ đầu kỳ').press('Tab')
    await shot(page, 'master-customer-form-light')
    await form.getByRole('button', { name: 'Lưu' }).click()
    await form.waitFor({ state: 'detached' })
    const row = page.getByRole('row').filter({ hasText: 'Cửa hàng Hoa Mai' })
    await row.waitFor()
    assert.match(await row.innerText(), /1\.500\.000/)
    const customers = await api('GET', '/customers?all=true&search=Hoa%20Mai')
    const customer = customers.json.data[0]
    assert.equal(customer.opening_balance, 1500000)
    // The day is kept as its midnight in UTC+7, whatever the browser's zone.
    assert.equal(customer.opening_balance_date, Date.UTC(2026, 11, 13, 17) / 1000)
    await shot(page, 'master-customers-light')

    await openPageByMenu(page, 'Nhà cung cấp')
    await page.getByRole('button', { name: 'Thêm NCC' }).click()
    form = page.getByRole('dialog', { name: 'Thêm NCC' })
    await form.getByLabel('Tên nhà cung cấp').fill('Công ty Dược Bình An')
    await form.getByRole('button', { name: 'Lưu' }).click()
    await form.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: 'Công ty Dược Bình An' }).waitFor()
    // Stop trading with the supplier from its switch.
    const supplierSwitch = page.getByRole('switch', { name: 'Trạng thái: Công ty Dược Bình An' })
    await supplierSwitch.click()
    await page.waitForFunction(() => document.querySelector('[aria-label="Trạng thái: Công ty Dược Bình An"]')?.getAttribute('aria-checked') === 'false')
    const suppliers = await api('GET', '/suppliers?all=true&search=B%C3%ACnh%20An')
    assert.equal(suppliers.json.data[0].is_active, false)
    await shot(page, 'master-suppliers-light')

    await openPageByMenu(page, 'Hàng hoá')
    await page.getByRole('button', { name: 'Thêm hàng' }).click()
    form = page.getByRole('dialog', { name: 'Thêm hàng hoá' })
    await form.getByLabel('Tên hàng').fill('Viên sủi C')
    await pick(form, 'Đơn vị tính', 'viên')
    await form.getByLabel('Giá bán mặc định').fill('3000')
    await form.getByRole('button', { name: 'Thêm ĐVT' }).click()
    await pick(form, 'Tên ĐVT (vd Hộp) 1', 'Hộp')
    await form.getByLabel('Hệ số quy đổi 1').fill('6')
    await form.getByLabel('Giá bán 1').fill('15000')
    await form.getByText('1 Hộp = 6 viên (đơn vị cơ sở) · giá bán 15.000', { exact: false }).waitFor()
    await form.locator('input[type=file]').setInputFiles({ name: 'vien.png', mimeType: 'image/png', buffer: PNG })
    await shot(page, 'master-product-form-light')
    const upload = page.waitForResponse((r) => /\/api\/products\/[^/]+\/image$/.test(r.url()))
    await form.getByRole('button', { name: 'Lưu' }).click()
    assert.equal((await upload).status(), 200)
    await form.waitFor({ state: 'detached' })
    const productRow = page.getByRole('row').filter({ hasText: 'Viên sủi C' })
    // The list shows the stored picture through the shared image cache.
    // The placeholder stands in while the bytes load; then the picture's object URL.
    await productRow.locator('img[src^="blob:"]').waitFor()
    assert.equal(await productRow.locator('img[src^="blob:"]').getAttribute('alt'), 'Viên sủi C')
    const products = await api('GET', '/products?all=true&search=s%E1%BB%A7i')
    const product = products.json.data[0]
    assert.ok(product.image_filename, JSON.stringify(product))
    const detail = await api('GET', `/products/${product.id}`)
    const extra = detail.json.data.units.filter((u) => !u.is_base).map((u) => [u.unit_name, u.conversion_factor, u.unit_price])
    assert.deepEqual(extra, [['Hộp', 6, 15000]])
    await shot(page, 'master-products-light')
    assert.deepEqual(light.problems, [])
  })

  test('the spreadsheet import: template, dry run, import, then update', async () => {
    const { page } = light
    await openPageByMenu(page, 'Khách hàng')
    await page.getByRole('button', { name: 'Nhập từ Excel' }).click()
    const dialog = page.getByRole('dialog', { name: 'Nhập khách hàng từ Excel' })
    const download = page.waitForEvent('download')
    await dialog.getByRole('button', { name: 'Tải file mẫu' }).click()
    const file = await download
    assert.match(file.suggestedFilename(), /^Mau_nhap_khach_hang_\d{8}\.xlsx$/)
    const template = new ExcelJS.Workbook()
    await template.xlsx.readFile(await file.path())
    assert.deepEqual(template.worksheets.map((w) => w.name), ['Dữ liệu', 'Hướng dẫn'])
    const data = template.getWorksheet('Dữ liệu')
    assert.equal(data.getCell('A1').value, 'Mã khách hàng')
    assert.equal(data.getCell('B1').value, 'Tên khách hàng (*)')
    assert.equal(data.getCell('I2').value, 20000000)
    assert.equal(template.getWorksheet('Hướng dẫn').getCell('A1').value, 'HƯỚNG DẪN NHẬP TỪ EXCEL')

    const header = ['Tên khách hàng (*)', 'Điện thoại', 'Nhóm khách hàng', 'Nợ đầu kỳ']
    const first = await workbookBytes([header, ['Tạp hoá Số 1', '0901000001', 'Sỉ Quận 5', 0], ['Tạp hoá Số 2', '0901000002', 'Sỉ Quận 5', 250000], ['Tạp hoá Số 3', '0901000003', '', 0]])
    await dialog.getByTestId('import-file').setInputFiles({ name: 'khach.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: first })
    await dialog.getByText('3 thêm mới').waitFor()
    await dialog.getByText('Nhóm sẽ được tạo: Sỉ Quận 5').waitFor()
    await dialog.getByText('0 lỗi').waitFor()
    await page.getByRole('button', { name: 'Nhập 3 dòng' }).click()
    await dialog.getByText('Đã nhập xong: 3 thêm mới, 0 cập nhật, 0 bỏ qua, 0 lỗi.').waitFor()
    await shot(page, 'master-import-result-light')
    await dialog.getByRole('button', { name: 'Đóng' }).last().click()
    // The list behind reloaded.
    await page.getByRole('row').filter({ hasText: 'Tạp hoá Số 2' }).waitFor()

    const listed = await api('GET', '/customers?all=true&search=T%E1%BA%A1p%20ho%C3%A1')
    const byName = Object.fromEntries(listed.json.data.map((c) => [c.name, c]))
    assert.equal(byName['Tạp hoá Số 2'].opening_balance, 250000)
    const second = await workbookBytes([
      ['Mã khách hàng', ...header],
      ...['Tạp hoá Số 1', 'Tạp hoá Số 2', 'Tạp hoá Số 3'].map((n, i) => [byName[n].code, n, `0902${i}00000`, 'Sỉ Quận 5', null]),
    ])
    await page.getByRole('button', { name: 'Nhập từ Excel' }).click()
    await dialog.getByTestId('import-file').setInputFiles({ name: 'khach2.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: second })
    await dialog.getByText('3 bỏ qua').waitFor()
    assert.equal(await page.getByRole('button', { name: 'Nhập 0 dòng' }).isDisabled(), true)
    await dialog.getByRole('radio', { name: 'Cập nhật' }).check()
    await dialog.getByText('3 cập nhật').waitFor()
    await page.getByRole('button', { name: 'Nhập 3 dòng' }).click()
    await dialog.getByText('Đã nhập xong: 0 thêm mới, 3 cập nhật, 0 bỏ qua, 0 lỗi.').waitFor()
    // Every word is searched on its own: "2" is also in the other shops' phone numbers.
    const updated = await api('GET', '/customers?all=true&search=T%E1%BA%A1p%20ho%C3%A1%20S%E1%BB%91%202')
    assert.equal(updated.json.data.find((c) => c.name === 'Tạp hoá Số 2').phone, '0902100000')
    await dialog.getByRole('button', { name: 'Đóng' }).last().click()
    assert.deepEqual(light.problems, [])
  })

  test('hostile names and colours stay plain text in the list and the record', async () => {
    const { page } = light
    const failedImages = []
    page.on('request', (r) => {
      if (/\/x$/.test(new URL(r.url()).pathname)) failedImages.push(r.url())
    })
    const c = await api('POST', '/customers', { name: HOSTILE_NAME })
    assert.equal(c.status, 200, c.text)
    const p = await api('POST', '/products', { name: 'Kẹo màu', unit: 'viên', default_price: 1000, color: HOSTILE_COLOR })
    assert.equal(p.status, 200, p.text)

    await openPageByMenu(page, 'Khách hàng')
    await page.getByRole('searchbox', { name: 'Tìm theo tên, mã, SĐT...' }).fill('onerror')
    const row = page.getByRole('row').filter({ hasText: HOSTILE_NAME })
    await row.waitFor()
    await row.getByText(HOSTILE_NAME, { exact: true }).click()
    const form = page.getByRole('dialog', { name: 'Sửa khách hàng' })
    assert.equal(await form.getByLabel('Tên khách hàng').inputValue(), HOSTILE_NAME)
    await form.getByRole('button', { name: 'Huỷ' }).click()

    await openPageByMenu(page, 'Hàng hoá')
    await page.getByRole('button', { name: 'Cột' }).click()
    await page.getByRole('group', { name: 'Chọn cột hiển thị' }).getByLabel('Màu sắc').check()
    await page.keyboard.press('Escape')
    const productRow = page.getByRole('row').filter({ hasText: 'Kẹo màu' })
    await productRow.getByText(HOSTILE_COLOR, { exact: true }).waitFor()
    // The swatch got the text as one style value, which the browser refused whole.
    const swatch = await productRow.evaluate((tr, color) => {
      const span = [...tr.querySelectorAll('span')].filter((s) => s.textContent === color).pop()
      const dot = span?.previousElementSibling
      return { background: dot?.style.backgroundColor ?? null, image: dot ? getComputedStyle(dot).backgroundImage : null }
    }, HOSTILE_COLOR)
    assert.deepEqual(swatch, { background: '', image: 'none' })
    await productRow.getByText('Kẹo màu', { exact: true }).click()
    const pform = page.getByRole('dialog', { name: 'Sửa hàng hoá' })
    assert.equal(await pform.getByLabel('Màu sắc').inputValue(), HOSTILE_COLOR)
    await pform.getByRole('button', { name: 'Huỷ' }).click()
    assert.equal(await page.locator('img[src="x"]').count(), 0)
    assert.deepEqual(failedImages, [])
    assert.deepEqual(light.problems, [])
  })

  test('every page in light and dark', async () => {
    const pages = [
      ['Khách hàng', 'customers'],
      ['Nhà cung cấp', 'suppliers'],
      ['Hàng hoá', 'products'],
      ['Kho', 'warehouses'],
      ['Tài khoản', 'accounts'],
      ['Mã phí', 'expense-codes'],
      ['Đơn vị tính', 'units'],
    ]
    for (const [label, name] of pages) {
      await openPageByMenu(light.page, label)
      await light.page.getByRole('table').first().waitFor()
      await shot(light.page, `master-${name}-page-light`)
      await openPageByMenu(dark.page, label)
      await dark.page.getByRole('table').first().waitFor()
      await shot(dark.page, `master-${name}-page-dark`)
    }
    await openPageByMenu(dark.page, 'Khách hàng')
    await dark.page.getByRole('button', { name: 'Nhập từ Excel' }).click()
    const dialog = dark.page.getByRole('dialog', { name: 'Nhập khách hàng từ Excel' })
    const rows = await workbookBytes([['Tên'], [''], ['Khách mới tối']])
    await dialog.getByTestId('import-file').setInputFiles({ name: 'toi.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: rows })
    await dialog.getByText('1 thêm mới').waitFor()
    await shot(dark.page, 'master-import-preview-dark')
    await dark.page.getByRole('button', { name: 'Nhập 1 dòng' }).click()
    await dialog.getByText('Đã nhập xong: 1 thêm mới, 0 cập nhật, 0 bỏ qua, 0 lỗi.').waitFor()
    await shot(dark.page, 'master-import-result-dark')
    await dialog.getByRole('button', { name: 'Đóng' }).last().click()
    await dark.page.getByRole('row').filter({ hasText: 'Khách mới tối' }).waitFor()
    assert.deepEqual(dark.problems, [])
    assert.deepEqual(light.problems, [])
  })
})
