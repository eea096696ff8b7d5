// A salesperson's open form is never lost: a colleague's customer typed by
// name is named as such, what her role may not do is not offered, a renewal
// in one tab is followed by the other, "Kết nối lại" keeps the form, a session
// that really ends asks her to sign in over the form and gives it back, and a
// busy or failed load is tried again.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, settled, shot, watchRequests } from './support/browser.mjs'

const OWNER = { full_name: 'Trần Thị Chủ', username: 'chu.quay', password: 'matkhau9' }
const SELLER = { full_name: 'Nguyễn Thị Bán', username: 'ban.hang', password: 'banhang1', role: 'sales' }
const COLLEAGUE = { full_name: 'Lê Văn Đồng', username: 'dong.nghiep', password: 'dongnghiep1', role: 'sales' }
const LAPTOP = { width: 1366, height: 768 }
const COLLEAGUES_CUSTOMER = 'Khách này do nhân viên khác phụ trách'

const storedSession = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('mervane-auth') ?? 'null')?.state ?? null)

async function signIn(page, server, who) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(who.username)
  await page.getByLabel('Mật khẩu').fill(who.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: who.full_name }).waitFor()
}

async function newSale(page) {
  await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
  await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
  const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
  await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
  return drawer
}

/** Picks `typed` in a picker by typing it and taking the first match. */
async function pick(page, drawer, name, typed) {
  await drawer.getByRole('combobox', { name, exact: true }).click()
  await page.keyboard.type(typed)
  await page.getByRole('option').first().waitFor()
  await page.keyboard.press('Enter')
}

/** A sale to the seller's own customer, one carton of beer: the draft the steps keep. */
async function fillSale(page, drawer, note) {
  await pick(page, drawer, 'Khách hàng', 'chi hoa')
  await pick(page, drawer, 'Sản phẩm 1', 'bia lon')
  await pick(page, drawer, 'Kho 1', 'kho')
  await drawer.getByLabel('Ghi chú').fill(note)
}

describe('forms that are kept, people who are not blocked', () => {
  let server
  let browser
  let token
  let seller
  const ids = {}

  before(async () => {
    server = await startServer()
    assert.equal((await apiCall(server, 'POST', '/auth/register', OWNER)).status, 200)
    token = (await apiCall(server, 'POST', '/auth/login', OWNER)).json.access_token
    const post = async (path, body, as = token) => {
      const r = await apiCall(server, 'POST', path, body, as)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    for (const who of [SELLER, COLLEAGUE]) {
      ids[who.username] = (await post('/employees', { ...who, password: 'tamthoi1' })).id
      const first = await apiCall(server, 'POST', '/auth/login', { username: who.username, password: 'tamthoi1' })
      await post('/auth/change-password', { old_password: 'tamthoi1', new_password: who.password }, first.json.access_token)
    }
    ids.warehouse = (await post('/warehouses', { name: 'Kho Cửa Hàng' })).id
    ids.beer = (await post('/products', { name: 'Bia lon 330ml', unit: 'lon', default_price: 20000 })).id
    ids.account = (await post('/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 0 })).id
    ids.own = (await post('/customers', { name: 'Chị Hoa', sales_employee_id: ids[SELLER.username] })).id
    await post('/customers', { name: 'Đặng Thị Ngọc', sales_employee_id: ids[COLLEAGUE.username] })
    assert.equal((await apiCall(server, 'PUT', '/settings', { allow_negative_stock: 'true' }, token)).status, 200)
    const order = await post('/sales', {
      order_date: Math.floor(Date.now() / 1000),
      customer_id: ids.own,
      employee_id: ids[SELLER.username],
      warehouse_id: ids.warehouse,
      paid: 200000,
      payment_account_id: ids.account,
      items: [{ product_id: ids.beer, unit: 'lon', quantity: 24, unit_price: 20000, warehouse_id: ids.warehouse }],
    })
    ids.order = order.id
    ids.orderNo = order.order_no
    browser = await launchBrowser()
    seller = await openPage(browser, server, { viewport: LAPTOP })
    watchRequests(seller.page)
    await signIn(seller.page, server, SELLER)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test("a colleague's customer typed by name is named as such; a new one is the seller's and stays chosen", async () => {
    const { page } = seller
    await page.goto(`${server.url}/sales`)
    const drawer = await newSale(page)
    const customer = drawer.getByRole('combobox', { name: 'Khách hàng', exact: true })
    await customer.click()
    await page.keyboard.type('đặng thị ngọc')
    await page.getByRole('status').filter({ hasText: COLLEAGUES_CUSTOMER }).waitFor()
    assert.equal(await page.getByRole('button', { name: /^Thêm "/ }).count(), 0)
    await shot(page, 'sale-colleagues-customer')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await page.keyboard.press('Escape')
    assert.equal(await customer.textContent(), 'Chọn khách hàng')

    await customer.click()
    await page.keyboard.type('Cô Sáu Chợ')
    await page.getByRole('button', { name: 'Thêm "Cô Sáu Chợ"' }).click()
    await customer.filter({ hasText: 'Cô Sáu Chợ' }).waitFor()
    assert.match(await customer.textContent(), /Cô Sáu Chợ$/)
    const list = await apiCall(server, 'GET', '/customers?search=S%C3%A1u', undefined, token)
    assert.deepEqual(
      list.json.data.map((c) => [c.name, c.sales_employee_id]),
      [['Cô Sáu Chợ', ids[SELLER.username]]],
    )
    await page.keyboard.press('Escape')
    await page.getByRole('alertdialog').getByRole('button', { name: 'Bỏ thay đổi' }).click()
  })

  test('what the role may not do is not offered, and a refusal names the right as the permissions page does', async () => {
    const { page, problems } = seller
    const refused = []
    const onAnswer = (r) => {
      if (r.status() === 403) refused.push(new URL(r.url()).pathname)
    }
    page.on('response', onAnswer)
    await page.goto(`${server.url}/sales`)
    await page.getByRole('button', { name: `Xem chi tiết: ${ids.orderNo}` }).click()
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${ids.orderNo}` })
    await view.getByText('200.000 ₫', { exact: true }).first().waitFor()
    assert.equal(await view.getByRole('button', { name: 'Thu tiền' }).count(), 0)
    assert.equal(await view.getByText('Lịch sử thanh toán').count(), 0)
    assert.equal(await view.getByText('Chưa có phiếu thu').count(), 0)
    await shot(page, 'sale-view-sales-role')
    await view.getByRole('button', { name: 'Đóng', exact: true }).first().click()

    const drawer = await newSale(page)
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await page.keyboard.type('Rượu nếp mới')
    await page.getByRole('status').filter({ hasText: 'Không tìm thấy' }).waitFor()
    assert.equal(await page.getByRole('button', { name: /Rượu nếp mới/ }).count(), 0)
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    page.off('response', onAnswer)
    assert.deepEqual(refused, [])

    const { accessToken } = await storedSession(page)
    const receipt = await apiCall(server, 'POST', '/receipts', { entity_id: ids.own, amount: 1000 }, accessToken)
    assert.equal(receipt.status, 403)
    assert.equal(receipt.json.error, "Vai trò 'sales' không có quyền thêm 'Phiếu thu'. Liên hệ admin để được cấp.")
    assert.deepEqual(problems, [])
  })

  test("a renewal made in one tab is followed by the other, whose save goes through with the tab's form", async () => {
    const { context, page: tabA } = seller
    const tabB = await context.newPage()
    await tabB.goto(`${server.url}/sales`)
    const drawer = await newSale(tabB)
    await fillSale(tabB, drawer, 'đơn của tab B')
    const before = await storedSession(tabA)

    // Tab A's access token runs out: it renews, spending the refresh token both tabs hold.
    await tabA.route('**/api/sales?*', (route) => route.fulfill({ status: 401, json: { error: 'Token hết hạn' } }), { times: 1 })
    const renewed = tabA.waitForResponse((r) => r.url().endsWith('/api/auth/refresh'))
    await tabA.goto(`${server.url}/sales`)
    assert.equal((await renewed).status(), 200)
    await tabA.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    const after = await storedSession(tabA)
    assert.notEqual(after.refreshToken, before.refreshToken)

    // Then tab B's runs out in the middle of its save.
    const refreshes = []
    tabB.on('request', (r) => r.url().endsWith('/api/auth/refresh') && refreshes.push(r.postDataJSON()))
    await tabB.route('**/api/sales', (route) => route.fulfill({ status: 401, json: { error: 'Token hết hạn' } }), { times: 1 })
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    await drawer.waitFor({ state: 'detached' })
    // B renewed with the token A stored, never with the one A spent.
    assert.deepEqual(refreshes, [{ refresh_token: after.refreshToken }])
    const list = await apiCall(server, 'GET', '/sales?search=&limit=50', undefined, token)
    assert.ok(list.json.data.some((s) => s.note === 'đơn của tab B'), list.text)
    await tabB.getByRole('button', { name: SELLER.full_name }).waitFor()
    await tabB.close()
  })

  test('"Kết nối lại" brings the connection back in place: the open form keeps what was typed', async () => {
    const { page, problems } = seller
    await page.goto(`${server.url}/sales`)
    const drawer = await newSale(page)
    await fillSale(page, drawer, 'giữ khi mất mạng')
    const loads = []
    page.on('load', () => loads.push(Date.now()))
    await page.route('**/api/health', (route) => route.abort('connectionrefused'))
    const banner = page.getByRole('alert').filter({ hasText: 'Mất kết nối máy chủ' })
    await banner.waitFor({ timeout: 20_000 })
    await banner.getByText('Dữ liệu chưa lưu trên màn hình vẫn được giữ nguyên.').waitFor()
    await shot(page, 'connection-lost-form-open')
    await page.unroute('**/api/health')
    await banner.getByRole('button', { name: 'Kết nối lại' }).click()
    await banner.waitFor({ state: 'detached' })
    assert.deepEqual(loads, [])
    assert.equal(await drawer.getByLabel('Ghi chú').inputValue(), 'giữ khi mất mạng')
    assert.match(await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).textContent(), /Chị Hoa/)
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    await drawer.waitFor({ state: 'detached' })
    // The browser logs the probes that found no server; nothing else went wrong.
    assert.deepEqual([...new Set(problems)], ['console: Failed to load resource: net::ERR_CONNECTION_REFUSED'])
    problems.length = 0
  })

  test('a session that really ends asks for the password over the form, and the same user gets the form back', async () => {
    const { page, problems } = seller
    await page.goto(`${server.url}/sales`)
    const drawer = await newSale(page)
    await fillSale(page, drawer, 'giữ qua đăng nhập lại')
    await settled(page)
    // Ended on the server (as a sign-out elsewhere or a reset password does), then the access token runs out.
    const { accessToken, refreshToken } = await storedSession(page)
    assert.equal((await apiCall(server, 'POST', '/auth/logout', { refresh_token: refreshToken }, accessToken)).status, 200)
    await page.route('**/api/sales', (route) => route.fulfill({ status: 401, json: { error: 'Token không hợp lệ hoặc đã hết hạn' } }), {
      times: 1,
    })
    // The save meets the ended session, unless a request of the page's own
    // (what the picks fetch for the line) met it first and the prompt is
    // already over the form: the form is kept either way.
    await drawer
      .getByRole('button', { name: 'Lưu đơn hàng' })
      .click({ timeout: 3_000 })
      .catch(() => undefined)
    const prompt = page.getByRole('dialog', { name: 'Cần đăng nhập lại' })
    await prompt
      .getByText('Phiên đăng nhập đã hết hạn hoặc đã bị thu hồi. Đăng nhập lại để tiếp tục — dữ liệu đang nhập trên màn hình vẫn được giữ nguyên.')
      .waitFor()
    // The refused save's stand-in goes, had no save been sent to take it.
    await page.unroute('**/api/sales')
    assert.equal(await prompt.getByLabel('Tên đăng nhập').inputValue(), SELLER.username)
    await shot(page, 'session-ended-prompt')
    await prompt.getByLabel('Mật khẩu').fill(SELLER.password)
    await page.keyboard.press('Enter')
    await prompt.waitFor({ state: 'detached' })

    assert.equal(new URL(page.url()).pathname, '/sales')
    assert.equal(await drawer.getByLabel('Ghi chú').inputValue(), 'giữ qua đăng nhập lại')
    assert.equal(await page.getByText(/Token/).count(), 0)
    await shot(page, 'session-back-with-form')
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    await drawer.waitFor({ state: 'detached' })
    const list = await apiCall(server, 'GET', '/sales?limit=50', undefined, token)
    assert.ok(list.json.data.some((s) => s.note === 'giữ qua đăng nhập lại'), list.text)
    assert.deepEqual(problems, [])
  })

  test('a busy save is sent again after retry-after, and a picker that could not load says so and tries again', async () => {
    const { page } = seller
    await page.goto(`${server.url}/sales`)
    await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    await page.route('**/api/customers?*', (route) => route.fulfill({ status: 500, json: { error: 'Lỗi máy chủ' } }), { times: 1 })
    await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    const customer = drawer.getByRole('combobox', { name: 'Khách hàng', exact: true })
    await customer.filter({ hasText: 'Không tải được danh sách' }).waitFor()
    await customer.click()
    await page.getByRole('alert').filter({ hasText: 'Lỗi máy chủ' }).waitFor()
    await shot(page, 'picker-load-failed')
    await page.getByRole('button', { name: 'Thử lại' }).click()
    await page.getByRole('option', { name: /Chị Hoa/ }).click()
    await pick(page, drawer, 'Sản phẩm 1', 'bia lon')
    await pick(page, drawer, 'Kho 1', 'kho')
    await drawer.getByLabel('Ghi chú').fill('gửi lại khi máy bận')

    let turnedAway = 0
    await page.route(
      '**/api/sales',
      (route) => {
        turnedAway++
        return route.fulfill({ status: 503, headers: { 'retry-after': '1' }, json: { error: 'Máy chủ đang bận, thử lại sau' } })
      },
      { times: 1 },
    )
    const sent = []
    page.on('request', (r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/sales' && sent.push(Date.now()))
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    await drawer.waitFor({ state: 'detached' })
    assert.equal(turnedAway, 1)
    assert.equal(sent.length, 2)
    assert.ok(sent[1] - sent[0] >= 900, `resent after ${sent[1] - sent[0]} ms`)
    const list = await apiCall(server, 'GET', '/sales?limit=50', undefined, token)
    assert.equal(list.json.data.filter((s) => s.note === 'gửi lại khi máy bận').length, 1)
  })

  test("signing in as another user over an ended session opens every tab on the dashboard, without the previous user's form", async () => {
    const { context, page, problems } = seller
    const tabB = await context.newPage()
    watchRequests(tabB)
    await tabB.goto(`${server.url}/sales`)
    const drawerB = await newSale(tabB)
    await fillSale(tabB, drawerB, 'nháp của người trước')
    await settled(tabB)
    await settled(page)
    // The session ends on the server; tab A finds out on its next load, tab B from tab A.
    const { accessToken, refreshToken } = await storedSession(page)
    assert.equal((await apiCall(server, 'POST', '/auth/logout', { refresh_token: refreshToken }, accessToken)).status, 200)
    await page.goto(`${server.url}/sales`)
    const prompt = page.getByRole('dialog', { name: 'Cần đăng nhập lại' })
    await prompt.waitFor()
    await tabB.getByRole('dialog', { name: 'Cần đăng nhập lại' }).waitFor()

    await prompt.getByLabel('Tên đăng nhập').fill(COLLEAGUE.username)
    await prompt.getByLabel('Mật khẩu').fill(COLLEAGUE.password)
    await page.keyboard.press('Enter')
    await page.getByRole('button', { name: COLLEAGUE.full_name }).waitFor()
    assert.equal(new URL(page.url()).pathname, '/')
    // Tab B takes the new user's session and leaves the previous user's page and form.
    await tabB.getByRole('button', { name: COLLEAGUE.full_name }).waitFor()
    await tabB.waitForURL((u) => u.pathname === '/')
    assert.equal(await tabB.getByRole('dialog').count(), 0)
    assert.equal(await tabB.getByRole('heading', { name: 'Bán hàng', level: 1 }).count(), 0)
    await shot(tabB, 'other-tab-after-another-user')
    await tabB.close()
    assert.deepEqual(problems, [])
  })

  test('a switched-off account is told so over its form and offered another account, not asked to sign in again', async () => {
    const { context, page, problems } = await openPage(browser, server, { viewport: LAPTOP })
    await signIn(page, server, SELLER)
    const tabB = await context.newPage()
    await tabB.goto(`${server.url}/sales`)
    await tabB.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    await page.goto(`${server.url}/sales`)
    const drawer = await newSale(page)
    await fillSale(page, drawer, 'của tài khoản bị tắt')
    const toggle = (on) =>
      apiCall(server, 'POST', '/active-toggle', { entity: 'employees', id: ids[SELLER.username], is_active: on }, token)
    assert.equal((await toggle(false)).status, 200)
    // Whichever tab asks the server next learns it: the save here, unless the
    // other tab happened to ask first and this one is already under its prompt.
    await drawer
      .getByRole('button', { name: 'Lưu đơn hàng' })
      .click({ timeout: 3_000 })
      .catch(() => undefined)
    const prompt = page.getByRole('dialog', { name: 'Tài khoản không dùng được nữa' })
    await prompt.getByRole('alert').filter({ hasText: 'Tài khoản đã bị vô hiệu hoá' }).waitFor()
    await prompt.getByText('Đăng nhập bằng tài khoản khác để tiếp tục.').waitFor()
    assert.equal(await prompt.getByLabel('Tên đăng nhập').inputValue(), '')
    assert.equal(await page.getByText(/hết hạn|Đăng nhập lại/).count(), 0)
    await shot(page, 'session-account-switched-off')
    // The other tab hears why, rather than taking it for a sign-out there.
    const promptB = tabB.getByRole('dialog', { name: 'Tài khoản không dùng được nữa' })
    await promptB.getByRole('alert').filter({ hasText: 'Tài khoản đã bị vô hiệu hoá' }).waitFor()
    assert.equal(await tabB.getByText(/đăng xuất ở một cửa sổ khác/).count(), 0)
    assert.equal((await toggle(true)).status, 200)
    assert.deepEqual(problems, [])
  })
})
