// The remaining goods documents against the real server: a quotation turned
// into a sale order with its lots split, returns with and without a source
// order, a disposal and an adjustment with its suggested cost, a counting
// sheet in boxes, opening stock moved, renamed and locked by a sale, and the
// daily lock that a clerk asks to open and an owner grants. Master data and
// the documents a flow starts from are made through the API.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Trần Văn Chủ', username: 'chucuahang', password: 'matkhau7' }
const CLERK = { full_name: 'Lê Thị Bán', username: 'nvban', password: 'matkhau8', email: 'nvban@example.vn', role: 'sales' }

// Documents are dated by the shop's day (UTC+7) at 00:00 UTC.
function todaySeconds() {
  const vn = new Date(Date.now() + 7 * 3600_000)
  return Date.UTC(vn.getUTCFullYear(), vn.getUTCMonth(), vn.getUTCDate()) / 1000
}

async function signIn(page, server, who) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(who.username)
  await page.getByLabel('Mật khẩu').fill(who.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: who.full_name }).waitFor()
}

async function go(page, server, path, heading) {
  await page.goto(`${server.url}${path}`)
  await page.getByRole('heading', { name: heading, level: 1 }).waitFor()
}

async function pick(scope, combobox, option) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  await scope.getByRole('option', { name: option }).first().click()
}

async function fillNumber(scope, name, text) {
  const box = scope.getByRole('textbox', { name, exact: true })
  await box.fill(text)
  await box.blur()
}

describe('stock documents pages', () => {
  let server
  let browser
  let light
  let dark
  let token
  const wh = {}
  const prod = {}
  let customer
  let supplier

  const call = async (method, path, body, as = token) => {
    const r = await apiCall(server, method, path, body, as)
    assert.ok(r.status === 200, `${method} ${path}: ${r.status} ${r.text}`)
    return r.json?.data ?? r.json
  }

  before(async () => {
    server = await startServer()
    await call('POST', '/auth/register', OWNER, undefined)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    token = login.json.access_token
    for (const name of ['Kho Tổng', 'Kho Phụ']) wh[name] = (await call('POST', '/warehouses', { name })).id
    prod.pill = await call('POST', '/products', { name: 'Thuốc ho Bảo Thanh', unit: 'viên', default_price: 10000, units: [{ unit_name: 'Hộp', conversion_factor: 6 }] })
    prod.milk = await call('POST', '/products', { name: 'Sữa bột Ông Thọ', unit: 'lon', default_price: 100000, track_lot_serial: true })
    prod.pen = await call('POST', '/products', { name: 'Bút bi Thiên Long', unit: 'cây', default_price: 5000 })
    prod.tape = await call('POST', '/products', { name: 'Băng keo trong', unit: 'cuộn', default_price: 8000 })
    prod.vita = await call('POST', '/products', { name: 'Vitamin C sủi', unit: 'tuýp', default_price: 30000, track_lot_serial: true })
    customer = await call('POST', '/customers', { name: 'Chị Hoa tạp hoá' })
    supplier = await call('POST', '/suppliers', { name: 'Công ty Dược Phúc' })
    const opening = [
      { product_id: prod.pill.id, warehouse_id: wh['Kho Tổng'], quantity: 60, unit_cost: 1000 },
      { product_id: prod.milk.id, warehouse_id: wh['Kho Tổng'], quantity: 8, unit_cost: 80000, lot_serial: 'SB-L1' },
      { product_id: prod.milk.id, warehouse_id: wh['Kho Tổng'], quantity: 5, unit_cost: 82000, lot_serial: 'SB-L2' },
      { product_id: prod.vita.id, warehouse_id: wh['Kho Tổng'], quantity: 20, unit_cost: 20000, lot_serial: 'VC-01' },
    ]
    for (const o of opening) await call('POST', '/opening-stocks', o)

    browser = await launchBrowser()
    light = await openPage(browser, server, { colorScheme: 'light' })
    dark = await openPage(browser, server, { colorScheme: 'dark' })
    await signIn(light.page, server, OWNER)
    await signIn(dark.page, server, OWNER)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('a quotation converted with its lots split becomes a sale order', async () => {
    const { page, problems } = light
    const q = await call('POST', '/quotations', {
      customer_id: customer.id,
      warehouse_id: wh['Kho Tổng'],
      quote_date: todaySeconds(),
      items: [{ product_id: prod.milk.id, unit: 'lon', quantity: 10, unit_price: 120000, discount_pct: 0, vat_pct: 0 }],
    })
    await go(page, server, '/quotations', 'Báo giá')
    const row = page.getByRole('row').filter({ hasText: q.quote_no })
    await row.getByRole('cell', { name: 'Chị Hoa tạp hoá' }).click()
    const drawer = page.getByRole('dialog', { name: `Xem ${q.quote_no}` })
    await drawer.getByRole('button', { name: 'Chuyển sang đơn bán' }).click()
    const dialog = page.getByRole('dialog', { name: `Chuyển báo giá ${q.quote_no} sang đơn bán` })
    await pick(dialog, `Lô ${prod.milk.code} 1`, 'SB-L1 — Tồn 8 lon')
    await fillNumber(dialog, `Số lượng ${prod.milk.code} 1`, '6')
    await dialog.getByText('Tổng số lượng các lô phải bằng 10 lon.').waitFor()
    await dialog.getByRole('button', { name: 'Thêm lô' }).click()
    await pick(dialog, `Lô ${prod.milk.code} 2`, 'SB-L2 — Tồn 5 lon')
    await dialog.getByText('Đã chia 10 / 10 lon').waitFor()
    await shot(page, 'quotation-convert-light')
    const converted = page.waitForResponse((r) => r.url().endsWith(`/api/quotations/${q.id}/convert`))
    await dialog.getByRole('button', { name: 'Chuyển sang đơn bán' }).click()
    const answer = await (await converted).json()
    assert.equal((await converted).status(), 200, JSON.stringify(answer))
    const orderNo = answer.data.order_no
    await page.getByText(`Đã tạo đơn bán ${orderNo}`).waitFor()
    await row.getByText('Đã chuyển đơn').waitFor()
    await shot(page, 'quotations-list-light')

    const sales = await call('GET', `/sales?search=${encodeURIComponent(orderNo)}`)
    const sale = sales.find((s) => s.order_no === orderNo)
    assert.ok(sale, `sale order ${orderNo} is listed`)
    const full = await call('GET', `/sales/${sale.id}`)
    assert.deepEqual(full.items.map((i) => [i.lot_serial, i.quantity]).sort(), [['SB-L1', 6], ['SB-L2', 4]])
    assert.deepEqual(problems, [])
  })

  test('part of a sale order comes back, and a supplier takes goods back without an order', async () => {
    const { page, problems } = light
    const sale = await call('POST', '/sales', {
      order_date: todaySeconds(),
      customer_id: customer.id,
      items: [{ product_id: prod.pill.id, unit: 'Hộp', quantity: 2, unit_price: 60000, warehouse_id: wh['Kho Tổng'] }],
    })
    await go(page, server, '/sales-returns', 'KH trả hàng')
    await page.getByRole('button', { name: 'Tạo phiếu trả' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu KH trả hàng' })
    await pick(drawer, 'Đơn bán gốc', `${sale.order_no} - Chị Hoa tạp hoá`)
    const line = drawer.getByRole('row').filter({ hasText: 'Thuốc ho Bảo Thanh' })
    await line.getByRole('cell', { name: '2', exact: true }).first().waitFor()
    await fillNumber(drawer, 'Số lượng trả 1', '1')
    await drawer.getByText('Tổng trả: 60.000 ₫').waitFor()
    await shot(page, 'sales-return-light')
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/sale-returns') && r.request().method() === 'POST')
    await drawer.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await saved).status(), 200)
    const ret = (await (await saved).json()).data
    await page.getByRole('row').filter({ hasText: ret.return_no }).getByRole('cell', { name: sale.order_no }).waitFor()

    await go(page, server, '/purchase-returns', 'Trả hàng NCC')
    await page.getByRole('button', { name: 'Tạo phiếu trả' }).click()
    const form = page.getByRole('dialog', { name: 'Tạo phiếu trả NCC' })
    await form.getByRole('switch', { name: 'Trả hàng không theo đơn gốc' }).click()
    await pick(form, 'Nhà cung cấp', 'Công ty Dược Phúc')
    await pick(form, 'Sản phẩm 1', `${prod.pill.code} - Thuốc ho Bảo Thanh`)
    await pick(form, 'Kho 1', 'Kho Tổng')
    await fillNumber(form, 'Số lượng trả 1', '1000')
    await fillNumber(form, 'Đơn giá 1', '1000')
    // More than the warehouse holds: the server refuses and the form stays as typed.
    await form.getByRole('button', { name: 'Lưu', exact: true }).click()
    const refusal = page.getByRole('dialog', { name: 'Không thực hiện được' })
    await refusal.waitFor()
    assert.match(await refusal.innerText(), /tồn/i)
    await refusal.getByRole('button', { name: 'Đã hiểu' }).click()
    await fillNumber(form, 'Số lượng trả 1', '6')
    const posted = page.waitForResponse((r) => r.url().endsWith('/api/purchase-returns') && r.request().method() === 'POST')
    await form.getByRole('button', { name: 'Lưu', exact: true }).click()
    const body = JSON.parse((await posted).request().postData())
    assert.equal((await posted).status(), 200)
    assert.equal(body.supplier_id, supplier.id)
    assert.equal(body.warehouse_id, wh['Kho Tổng'])
    assert.deepEqual(body.items, [{ product_id: prod.pill.id, unit: 'viên', quantity: 6, cost_price: 1000, warehouse_id: wh['Kho Tổng'], vat_pct: 0 }])
    await form.waitFor({ state: 'detached' })
    await shot(page, 'purchase-returns-light')
    assert.deepEqual(problems, [])
  })

  test('a disposal, and an adjustment whose surplus takes the suggested cost', async () => {
    const { page, problems } = light
    await go(page, server, '/stock-disposals', 'Xuất huỷ')
    await page.getByRole('button', { name: 'Tạo phiếu xuất huỷ' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu xuất huỷ' })
    await pick(drawer, 'Sản phẩm 1', `${prod.tape.code} - Băng keo trong`)
    await pick(drawer, 'Kho 1', 'Kho Tổng')
    await drawer.getByRole('button', { name: 'Tạo phiếu' }).click()
    // Tape was never stocked: the server's refusal stands at the foot of the form.
    await drawer.getByRole('alert').waitFor()
    await pick(drawer, 'Sản phẩm 1', `${prod.pill.code} - Thuốc ho Bảo Thanh`)
    await pick(drawer, 'ĐVT 1', 'Hộp')
    await drawer.getByText(/^Tồn \d+ Hộp/).waitFor()
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/stock-disposals') && r.request().method() === 'POST')
    await drawer.getByRole('button', { name: 'Tạo phiếu' }).click()
    assert.equal((await saved).status(), 200, await (await saved).text())
    const disposal = (await (await saved).json()).data
    await drawer.waitFor({ state: 'detached' })
    const row = page.getByRole('row').filter({ hasText: disposal.disposal_no })
    await row.getByRole('cell', { name: '6.000 ₫' }).waitFor()
    await shot(page, 'stock-disposals-light')

    await go(page, server, '/stock-adjustments', 'Điều chỉnh kho')
    await page.getByRole('button', { name: 'Tạo phiếu điều chỉnh' }).click()
    const form = page.getByRole('dialog', { name: 'Tạo phiếu điều chỉnh' })
    await pick(form, 'Sản phẩm 1', `${prod.pill.code} - Thuốc ho Bảo Thanh`)
    await pick(form, 'Kho 1', 'Kho Tổng')
    await form.getByRole('cell', { name: /^\d+ viên$/ }).waitFor()
    await fillNumber(form, 'SL thực tế 1', '200')
    const cost = form.getByRole('textbox', { name: 'Giá vốn phần thừa (/viên) — gợi ý giá nhập gần nhất, sửa được' })
    await cost.waitFor()
    await page.waitForFunction((el) => el.value !== '' && el.value !== '0', await cost.elementHandle())
    await shot(page, 'stock-adjustment-light')
    const posted = page.waitForResponse((r) => r.url().endsWith('/api/stock-adjustments') && r.request().method() === 'POST')
    await form.getByRole('button', { name: 'Tạo phiếu' }).click()
    const sent = JSON.parse((await posted).request().postData())
    assert.equal((await posted).status(), 200)
    assert.ok(sent.items[0].unit_cost > 0, JSON.stringify(sent))
    await form.waitFor({ state: 'detached' })
    assert.deepEqual(problems, [])
  })

  test('a stock count in Hộp creates an adjustment', async () => {
    const { page, problems } = light
    await go(page, server, '/stock-count', 'Kiểm kê kho')
    await page.getByText('Chọn kho để bắt đầu kiểm kê.').waitFor()
    await pick(page, 'Kho kiểm kê', 'Kho Tổng')
    const row = page.getByRole('row').filter({ hasText: 'Thuốc ho Bảo Thanh' })
    await row.waitFor()
    await page.getByText('Không có dòng nào chênh lệch — không cần tạo phiếu.').waitFor()
    await pick(row, `ĐVT ${prod.pill.code}`, 'Hộp')
    await fillNumber(row, `Tồn thực tế ${prod.pill.code}`, '40')
    await row.getByText(/^\+/).waitFor()
    await shot(page, 'stock-count-light')
    await page.getByRole('button', { name: 'Tạo phiếu điều chỉnh' }).click()
    const ask = page.getByRole('alertdialog', { name: 'Tạo phiếu điều chỉnh tồn' })
    await ask.getByText('Sẽ tạo phiếu điều chỉnh cho 1 sản phẩm có chênh lệch. Tồn kho sẽ thay đổi. Tiếp tục?').waitFor()
    const posted = page.waitForResponse((r) => r.url().endsWith('/api/stock-adjustments') && r.request().method() === 'POST')
    await ask.getByRole('button', { name: 'Đồng ý' }).click()
    const answer = await (await posted).json()
    assert.deepEqual(JSON.parse((await posted).request().postData()).items, [{ product_id: prod.pill.id, actual_qty: 40, unit: 'Hộp' }])
    await page.getByText(`Đã tạo phiếu điều chỉnh ${answer.data.adjust_no} cho 1 sản phẩm.`).waitFor()
    // Rebuilt from the new stock, counted afresh in the base unit: 40 Hộp are 240 viên.
    await row.getByRole('cell', { name: '240 viên' }).first().waitFor()
    await page.getByText('Không có dòng nào chênh lệch — không cần tạo phiếu.').waitFor()
    assert.deepEqual(problems, [])
  })

  test('opening stock moved to another product and warehouse, a lot renamed, then locked by a sale', async () => {
    const { page, problems } = light
    await go(page, server, '/opening-stock', 'Tồn đầu kỳ')
    await page.getByRole('button', { name: 'Thêm tồn đầu' }).click()
    let dialog = page.getByRole('dialog', { name: 'Thêm tồn đầu kỳ' })
    await pick(dialog, 'Sản phẩm', `${prod.tape.code} - Băng keo trong`)
    await pick(dialog, 'Kho', 'Kho Tổng')
    await fillNumber(dialog, 'Số lượng', '10')
    await fillNumber(dialog, 'Đơn giá vốn (₫)', '7000')
    await dialog.getByText('Tổng giá trị:').waitFor()
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: 'Băng keo trong' }).getByRole('cell', { name: '10 cuộn' }).waitFor()

    await page.getByRole('row').filter({ hasText: 'Băng keo trong' }).getByRole('cell', { name: 'Kho Tổng' }).click()
    dialog = page.getByRole('dialog', { name: 'Sửa tồn đầu kỳ' })
    await pick(dialog, 'Sản phẩm', `${prod.pen.code} - Bút bi Thiên Long`)
    await pick(dialog, 'Kho', 'Kho Phụ')
    const order = []
    page.on('request', (r) => {
      if (r.url().includes('/api/opening-stocks') && ['POST', 'DELETE'].includes(r.method())) order.push(r.method())
    })
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })
    const moved = page.getByRole('row').filter({ hasText: 'Bút bi Thiên Long' })
    await moved.getByRole('cell', { name: 'Kho Phụ' }).waitFor()
    await page.getByRole('row').filter({ hasText: 'Băng keo trong' }).waitFor({ state: 'detached' })
    assert.deepEqual(order, ['POST', 'DELETE'])

    const vitaRow = page.getByRole('row').filter({ hasText: 'Vitamin C sủi' })
    await vitaRow.getByRole('cell', { name: 'VC-01' }).click()
    dialog = page.getByRole('dialog', { name: 'Sửa tồn đầu kỳ' })
    await dialog.getByRole('textbox', { name: 'Lô/Serial' }).fill('VC-02')
    const renamed = page.waitForResponse((r) => r.url().includes('/rename-lot'))
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await renamed).status(), 200)
    await dialog.waitFor({ state: 'detached' })
    await vitaRow.getByRole('cell', { name: 'VC-02' }).waitFor()

    await call('POST', '/sales', {
      order_date: todaySeconds(),
      customer_id: customer.id,
      items: [{ product_id: prod.vita.id, unit: 'tuýp', quantity: 3, unit_price: 30000, warehouse_id: wh['Kho Tổng'], lot_serial: 'VC-02' }],
    })
    await page.reload()
    await page.getByRole('row').filter({ hasText: 'Vitamin C sủi' }).getByRole('cell', { name: 'VC-02' }).click()
    dialog = page.getByRole('dialog', { name: 'Sửa tồn đầu kỳ' })
    await dialog.getByRole('note', { name: 'Đơn này đã có hàng được xuất ra:' }).waitFor()
    await dialog.getByText('Đã xuất 3').waitFor()
    assert.equal(await dialog.getByRole('textbox', { name: 'Lô/Serial' }).isDisabled(), true)
    assert.equal(await dialog.getByRole('combobox', { name: 'Kho' }).isDisabled(), true)
    await shot(page, 'opening-stock-locked-light')
    await dialog.getByRole('button', { name: 'Huỷ' }).click()
    assert.deepEqual(problems, [])
  })

  test('every page in the dark theme', async () => {
    const { page, problems } = dark
    for (const [path, heading, name] of [
      ['/quotations', 'Báo giá', 'quotations'],
      ['/sales-returns', 'KH trả hàng', 'sales-returns'],
      ['/purchase-returns', 'Trả hàng NCC', 'purchase-returns'],
      ['/stock-disposals', 'Xuất huỷ', 'stock-disposals'],
      ['/stock-adjustments', 'Điều chỉnh kho', 'stock-adjustments'],
      ['/stock-count', 'Kiểm kê kho', 'stock-count'],
      ['/opening-stock', 'Tồn đầu kỳ', 'opening-stock'],
      ['/daily-lock', 'Khoá ca / ngày', 'daily-lock'],
    ]) {
      await go(page, server, path, heading)
      await page.getByRole('table').first().waitFor().catch(() => undefined)
      await shot(page, `${name}-dark`)
    }
    assert.deepEqual(problems, [])
  })

  test('the daily lock: a clerk asks, an owner approves, the clerk edits', async () => {
    // A new employee starts with a temporary password and changes it first.
    const clerkId = (await call('POST', '/employees', { ...CLERK, password: 'tamthoi1' })).id
    const first = await apiCall(server, 'POST', '/auth/login', { username: CLERK.username, password: 'tamthoi1' })
    await call('POST', '/auth/change-password', { old_password: 'tamthoi1', new_password: CLERK.password }, first.json.access_token)
    const clerkLogin = await apiCall(server, 'POST', '/auth/login', { username: CLERK.username, password: CLERK.password })
    assert.equal(clerkLogin.status, 200, clerkLogin.text)
    const clerkToken = clerkLogin.json.access_token
    const saleBody = {
      order_date: todaySeconds(),
      customer_id: customer.id,
      // A clerk without the right to see every sale sees the orders under their own name.
      employee_id: clerkId,
      items: [{ product_id: prod.pill.id, unit: 'viên', quantity: 2, unit_price: 10000, warehouse_id: wh['Kho Tổng'] }],
    }
    const sale = await call('POST', '/sales', saleBody, clerkToken)
    // The server's clock decides: from 00:00 every document of today is closed.
    await call('PUT', '/settings/system', { ap_dung_khoa_theo_ngay: 'true', gio_khoa_so_theo_ngay: '00:00' })
    const stored = await call('GET', `/sales/${sale.id}`, undefined, clerkToken)
    const edit = { ...saleBody, note: 'Khách đổi ý', expected_updated_at: stored.updated_at }
    const refused = await apiCall(server, 'PUT', `/sales/${sale.id}`, edit, clerkToken)
    assert.notEqual(refused.status, 200, refused.text)

    const clerk = await openPage(browser, server, { colorScheme: 'light' })
    try {
      await signIn(clerk.page, server, CLERK)
      await go(clerk.page, server, '/daily-lock', 'Khoá ca / ngày')
      await clerk.page.getByText('Sổ đang bị khoá').waitFor()
      await clerk.page.getByRole('button', { name: 'Xin mở khoá' }).click()
      const form = clerk.page.getByRole('region', { name: 'Yêu cầu mở khoá chứng từ' })
      const send = form.getByRole('button', { name: 'Gửi yêu cầu' })
      await form.getByRole('combobox', { name: 'Chứng từ', exact: true }).click()
      await form.getByRole('option', { name: new RegExp(`^${sale.order_no} · .* · Chị Hoa tạp hoá$`) }).click()
      assert.equal(await send.isDisabled(), true)
      await form.getByRole('textbox', { name: 'Lý do' }).fill('Khách đổi ý, cần sửa ghi chú')
      await shot(clerk.page, 'daily-lock-request-light')
      await send.click()
      await form.waitFor({ state: 'detached' })
      await clerk.page.getByRole('row').filter({ hasText: 'Khách đổi ý, cần sửa ghi chú' }).getByText('Chờ duyệt').waitFor()

      const { page, problems } = dark
      await go(page, server, '/daily-lock', 'Khoá ca / ngày')
      const row = page.getByRole('row').filter({ hasText: CLERK.full_name })
      await row.getByText('Chờ duyệt').waitFor()
      await shot(page, 'daily-lock-approve-dark')
      const approved = page.waitForResponse((r) => r.url().endsWith('/approve'))
      await row.getByRole('button', { name: 'Duyệt' }).click()
      assert.equal((await approved).status(), 200)
      assert.equal((await approved).request().postData(), '{}')
      await row.getByText('Đã duyệt').waitFor()

      await clerk.page.reload()
      await clerk.page.getByRole('row').filter({ hasText: 'Khách đổi ý, cần sửa ghi chú' }).getByText('Đã duyệt').waitFor()
      const fresh = await call('GET', `/sales/${sale.id}`, undefined, clerkToken)
      const done = await apiCall(server, 'PUT', `/sales/${sale.id}`, { ...edit, expected_updated_at: fresh.updated_at }, clerkToken)
      assert.equal(done.status, 200, done.text)
      assert.deepEqual(problems, [])
      assert.deepEqual(clerk.problems, [])
    } finally {
      await clerk.context.close()
    }
  })
})
