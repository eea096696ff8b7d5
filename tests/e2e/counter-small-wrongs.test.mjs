// What a shop sees every day at the counter, at 1366×768: the first-run
// screen starts at its first field, the start page's "Tạo đơn bán" opens the
// new sale, the sidebar speaks Vietnamese and shows its long entries whole,
// no emoji stands in for an icon, a chosen lot shows its expiry on the line,
// a phone that finds nobody is offered as a new customer's phone, and a
// salesperson's own sale names her.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Phạm Thu Hà', username: 'thuha', password: 'matkhau9' }
const SELLER = { full_name: 'Ngô Thị Bích', username: 'bich.ban', password: 'banhang1', role: 'sales' }
const LAPTOP = { width: 1366, height: 768 }
const DAY = 86400
// Pictographs and the variation selector that turns a symbol into one.
const EMOJI = /[\p{Extended_Pictographic}\u{FE0F}]/u

async function signIn(page, server, who) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(who.username)
  await page.getByLabel('Mật khẩu').fill(who.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: who.full_name }).waitFor()
}

const focusedLabel = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el) return ''
    const byId = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`)?.textContent : ''
    return (el.getAttribute('aria-label') || byId || el.textContent || '').replace(/\s*\*$/, '').trim()
  })

describe('the small wrongs of the counter', () => {
  let server
  let browser
  let page
  let token
  const ids = {}

  before(async () => {
    server = await startServer()
    browser = await launchBrowser()
    ;({ page } = await openPage(browser, server, { viewport: LAPTOP }))
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the first-run screen starts at its first field, not at the language switch', async () => {
    // The first-owner set-up is the program window's.
    const { page: win } = await openPage(browser, server, { window: true, viewport: LAPTOP })
    await win.goto(`${server.url}/`)
    await win.getByRole('heading', { name: 'Tạo tài khoản chủ doanh nghiệp' }).waitFor()
    await win.waitForFunction(() => document.activeElement?.tagName === 'INPUT')
    assert.equal(await focusedLabel(win), 'Họ và tên')
    await shot(win, 'counter-first-run-1366x768')
    await win.close()

    // The shop the other steps need.
    assert.equal((await apiCall(server, 'POST', '/auth/register', OWNER)).status, 200)
    token = (await apiCall(server, 'POST', '/auth/login', OWNER)).json.access_token
    const post = async (path, body) => {
      const r = await apiCall(server, 'POST', path, body, token)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    ids.wh = (await apiCall(server, 'GET', '/warehouses', undefined, token)).json.data[0].id
    ids.milk = (await post('/products', { name: 'Sữa chua Vinamilk', unit: 'hộp', default_price: 7000, track_lot_serial: true, has_expiry: true })).id
    const expires = Math.floor(Date.now() / 1000) + 120 * DAY
    await post('/opening-stocks', { product_id: ids.milk, warehouse_id: ids.wh, quantity: 48, unit_cost: 5000, lot_serial: 'VNM-2611A', expires_at: expires })
    ids.expiry = new Date(expires * 1000).toLocaleDateString('vi-VN', { timeZone: 'Asia/Ho_Chi_Minh', day: '2-digit', month: '2-digit', year: 'numeric' })
    await post('/customers', { name: 'Anh Phúc', phone: '0903 112 233' })
    ids.seller = (await post('/employees', { ...SELLER, password: 'tamthoi1' })).id
    const first = await apiCall(server, 'POST', '/auth/login', { username: SELLER.username, password: 'tamthoi1' })
    const changed = await apiCall(server, 'POST', '/auth/change-password', { old_password: 'tamthoi1', new_password: SELLER.password }, first.json.access_token)
    assert.equal(changed.status, 200, changed.text)
    await signIn(page, server, OWNER)
  })

  test('the sidebar: Vietnamese under the name, the long KPI entries whole', async () => {
    const aside = page.locator('aside')
    assert.equal(await aside.getByText('Business Management').count(), 0)
    await aside.getByText('Quản lý kinh doanh', { exact: true }).waitFor()
    await aside.getByRole('button', { name: 'Báo cáo' }).click()
    for (const name of ['KPI doanh số (theo đơn bán)', 'KPI thu đủ (theo tiền đã thu)']) {
      const link = aside.getByRole('link', { name, exact: true })
      await link.waitFor()
      const cut = await link.evaluate((a) => [...a.querySelectorAll('span')].some((s) => s.scrollWidth > s.clientWidth))
      assert.equal(cut, false, `"${name}" is cut`)
      await link.scrollIntoViewIfNeeded()
    }
    await shot(page, 'counter-sidebar-kpi-1366x768')
  })

  test('"Tạo đơn bán" on the start page opens the new sale; its payment has an icon, no emoji', async () => {
    await page.goto(`${server.url}/`)
    await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    await drawer.waitFor()
    assert.equal(new URL(page.url()).pathname, '/sales')

    // The lot's expiry on the line, though the cell is narrow.
    const product = drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true })
    await product.filter({ hasNotText: 'Đang tải...' }).waitFor()
    await product.click()
    await page.keyboard.type('sua chua')
    await page.keyboard.press('Enter')
    const lot = drawer.getByRole('combobox', { name: 'Lot/Serial 1', exact: true })
    await lot.click()
    await page.getByRole('option', { name: /^VNM-2611A — / }).click()
    const shown = await lot.evaluate((b) => {
      const text = b.querySelector('span')
      return { text: text.textContent, whole: text.scrollHeight <= text.clientHeight + 1 }
    })
    assert.equal(shown.text, `VNM-2611A — HSD ${ids.expiry}`)
    assert.ok(shown.whole, 'the lot and its expiry are cut')

    const pay = drawer.getByRole('button', { name: 'Thu tiền ngay', exact: true })
    assert.equal(await pay.locator('svg').count(), 1)
    await shot(page, 'counter-sale-lot-expiry-1366x768')
    const text = await page.evaluate(() => document.body.innerText)
    assert.equal(EMOJI.test(text), false, `an emoji in: ${text.match(EMOJI)?.[0]}`)
  })

  test('a phone that finds nobody is offered as a new customer with that phone', async () => {
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    const customer = drawer.getByRole('combobox', { name: 'Khách hàng', exact: true })
    await customer.click()
    await page.keyboard.type('0909 888 777')
    const offer = page.getByRole('button', { name: 'Thêm khách có SĐT 0909 888 777' })
    await offer.waitFor()
    assert.equal(await page.getByRole('button', { name: /^Thêm "/ }).count(), 0)
    await shot(page, 'counter-phone-customer-1366x768')
    await offer.click()
    const quick = page.getByRole('dialog', { name: 'Thêm khách hàng' })
    assert.equal(await quick.getByLabel('Điện thoại').inputValue(), '0909 888 777')
    await quick.getByLabel('Tên khách hàng').fill('Chú Tư')
    await quick.getByRole('button', { name: 'Lưu', exact: true }).click()
    await quick.waitFor({ state: 'detached' })
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasText: 'Chú Tư' }).waitFor()
    const found = (await apiCall(server, 'GET', '/customers?limit=50', undefined, token)).json.data
    assert.deepEqual(
      found.filter((c) => c.name === 'Chú Tư').map((c) => c.phone),
      ['0909 888 777'],
    )
  })

  test("a salesperson's own new sale names her", async () => {
    const { page: hers } = await openPage(browser, server, { viewport: LAPTOP })
    await signIn(hers, server, SELLER)
    await hers.goto(`${server.url}/sales?open=new`)
    const drawer = hers.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    await drawer.waitFor()
    await drawer.getByRole('combobox', { name: 'NV Sales', exact: true }).filter({ hasText: SELLER.full_name }).waitFor()
    await shot(hers, 'counter-seller-own-sale-1366x768')
  })
})
