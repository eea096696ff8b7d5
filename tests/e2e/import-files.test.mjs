// Spreadsheet files as shops' programs save them, picked in the real import
// dialog and read back through the API: a CSV saved on a Mac (UTF-8 without
// a mark, decomposed letters, grouped prices), one in the Windows code page
// with semicolons, a workbook whose codes and tax codes live in zero-padded
// number cells and whose group cell is merged over three rows. The files are
// written by ui/src/components/import/testdata/make_files.py.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage } from './support/browser.mjs'

const OWNER = { full_name: 'Lê Thị Tệp', username: 'chutep', password: 'matkhau7' }
const files = join(repoRoot, 'ui', 'src', 'components', 'import', 'testdata')

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function openPageByMenu(page, label) {
  const nav = page.getByRole('navigation', { name: 'Menu chính' })
  const group = nav.getByRole('button', { name: 'Danh mục' })
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click()
  await nav.getByRole('link', { name: label, exact: true }).click()
  await page.getByRole('heading', { name: label, level: 1 }).waitFor()
}

describe('import files', () => {
  let server
  let browser
  let tab
  let token
  const api = (method, path, body) => apiCall(server, method, path, body, token)

  before(async () => {
    server = await startServer()
    assert.equal((await apiCall(server, 'POST', '/auth/register', OWNER)).status, 200)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    token = login.json.access_token
    browser = await launchBrowser()
    tab = await openPage(browser, server)
    await signIn(tab.page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  async function importFile(pageLabel, kind, name, counts, rows) {
    const { page } = tab
    await openPageByMenu(page, pageLabel)
    await page.getByRole('button', { name: 'Nhập từ Excel' }).click()
    const dialog = page.getByRole('dialog', { name: `Nhập ${kind} từ Excel` })
    await dialog.getByTestId('import-file').setInputFiles({ name, mimeType: '', buffer: readFileSync(join(files, name)) })
    await dialog.getByText(counts).waitFor()
    await page.getByRole('button', { name: `Nhập ${rows} dòng` }).click()
    await dialog.getByText(/^Đã nhập xong:/).waitFor()
    await dialog.getByRole('button', { name: 'Đóng' }).last().click()
  }

  test('CSV files: one spelling per word, prices read as a shop writes them', async () => {
    await importFile('Hàng hoá', 'hàng hoá', 'mac-nfd.csv', '2 thêm mới', 2)
    await importFile('Hàng hoá', 'hàng hoá', 'semicolon.csv', '2 thêm mới', 2)
    await importFile('Hàng hoá', 'hàng hoá', 'cp1258.csv', '2 thêm mới', 2)
    const products = (await api('GET', '/products?all=true&limit=100')).json.data
    const cases = [
      ['Nước mắm Nam Ngư', 35000],
      ['Nước mắm; loại 1', 35000],
      ['Đường cát', 12500],
      ['Đường cát', 12.5],
    ]
    assert.equal(products.filter((p) => p.name === 'Nước mắm Nam Ngư').length, 2, 'the Mac and the Windows file')
    for (const [name, price] of cases)
      assert.ok(
        products.some((p) => p.name === name && p.default_price === price && p.unit === p.unit.normalize('NFC')),
        `${name} at ${price}: ${JSON.stringify(products.map((p) => [p.name, p.default_price]))}`,
      )
    const units = (await api('GET', '/units')).json.data.map((u) => u.name)
    for (const u of ['Gói', 'Hộp']) assert.equal(units.filter((n) => n.normalize('NFC') === u).length, 1, u)
    const groups = (await api('GET', '/product-groups')).json.data.map((g) => g.name)
    assert.deepEqual(groups.filter((g) => g.normalize('NFC') === 'Gia vị'), ['Gia vị'])
    assert.deepEqual(tab.problems, [])
  })

  test('date cells: the day the sheet shows, in either date system and from an OpenDocument sheet', async () => {
    // A day is stored as its midnight UTC.
    const june1 = Date.UTC(2026, 5, 1) / 1000
    for (const name of ['dates1904.xlsx', 'dates.ods']) {
      await importFile('Khách hàng', 'khách hàng', name, '1 thêm mới', 1)
    }
    const customers = (await api('GET', '/customers?all=true&limit=100')).json.data
    const days = customers.filter((c) => ['An', 'Cửa hàng Hoa'].includes(c.name)).map((c) => [c.name, c.opening_balance_date])
    assert.deepEqual(days.sort(), [
      ['An', june1],
      ['Cửa hàng Hoa', june1],
    ])
    assert.deepEqual(tab.problems, [])
  })

  test('codes and tax codes as the cells show them, a merged group on every row it covers', async () => {
    await importFile('Khách hàng', 'khách hàng', 'codes.xlsx', '1 lỗi', 2)
    const customers = (await api('GET', '/customers?all=true&limit=100')).json.data
    const got = Object.fromEntries(customers.map((c) => [c.code, [c.tax_code, c.phone, c.customer_group_name ?? c.group_name]]))
    assert.deepEqual(got['000007'], ['0101234567', '0912345678', 'Khách sỉ'])
    assert.deepEqual(got.KH9, ['0101234567-001', null, 'Khách sỉ'])
    assert.equal(got['000012'], undefined, 'a tax code that lost its 0 refuses its row')
    assert.deepEqual(tab.problems, [])
  })
})
