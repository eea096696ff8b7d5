// The daily documents entered from their lists with the keyboard alone, at
// 1366×768, every key counted from a freshly loaded list with nothing
// focused, in a shop of two warehouses and one cash account. The five-line
// sale: two units of one product, a lot line, a line from the second
// warehouse, a customer found by typing "minh", paid in part. Line 1 starts
// in the shop's own warehouse, a payment goes to the one cash account, and
// Alt+T goes to the payment.
// The focus goes to one field after the other in the same order on every
// line, a pick never lands on a delete button nor on a warehouse already
// filled, keys typed straight after Enter are kept, and the lines keep to one
// row so that eight of them fit the window.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Lê Văn Quầy', username: 'quayphim', password: 'matkhau9' }
const LAPTOP = { width: 1366, height: 768 }
const DAY = 86400

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

/** The name of the focused element (its aria-label, else its label's text, else its text without hidden marks). */
const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el) return ''
    const byId = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`)?.textContent : ''
    const shown = el.cloneNode(true)
    for (const hidden of shown.querySelectorAll('[aria-hidden="true"]')) hidden.remove()
    return (el.getAttribute('aria-label') || byId || shown.textContent || '').replace(/\s*\*$/, '').trim()
  })

/** Waits until the focus is on the field named `name`. */
async function focusOn(page, name) {
  for (let i = 0; i < 100; i++) {
    if ((await focusedName(page)) === name) return
    await page.waitForTimeout(50)
  }
  assert.fail(`the focus is on "${await focusedName(page)}", not on "${name}"`)
}

/** Presses and types on the page, counting every key. */
function keyCounter(page) {
  const k = { count: 0 }
  k.press = async (key) => {
    k.count += 1
    await page.keyboard.press(key)
  }
  k.type = async (text) => {
    k.count += text.length
    await page.keyboard.type(text)
  }
  return k
}

describe('the daily documents by keyboard', () => {
  let server
  let browser
  let page
  let token
  const ids = {}

  before(async () => {
    server = await startServer()
    assert.equal((await apiCall(server, 'POST', '/auth/register', OWNER)).status, 200)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    token = login.json.access_token
    const post = async (path, body) => {
      const r = await apiCall(server, 'POST', path, body, token)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    // The shop's own warehouse (the one the program starts with), renamed, and a second one.
    const own = (await apiCall(server, 'GET', '/warehouses', undefined, token)).json.data
    assert.equal(own.length, 1, JSON.stringify(own))
    ids.wh = own[0].id
    assert.equal((await apiCall(server, 'PUT', `/warehouses/${ids.wh}`, { name: 'Kho Cửa Hàng' }, token)).status, 200)
    ids.wh2 = (await post('/warehouses', { name: 'Kho Tổng' })).id
    // The program's own cash account beside its bank account.
    const accounts = (await apiCall(server, 'GET', '/accounts', undefined, token)).json.data
    assert.deepEqual(accounts.map((a) => a.type).sort(), ['bank', 'cash'])
    ids.cash = accounts.find((a) => a.type === 'cash').id
    ids.milk = (await post('/products', {
      name: 'Sữa tươi 1L', unit: 'Hộp', default_price: 32000,
      units: [{ unit_name: 'Hộp', conversion_factor: 1, is_base: true }, { unit_name: 'Thùng', conversion_factor: 48, unit_price: 1450000 }],
    })).id
    ids.eggs = (await post('/products', { name: 'Trứng gà sạch', unit: 'vỉ', default_price: 38000, track_lot_serial: true, has_expiry: true })).id
    ids.bread = (await post('/products', { name: 'Bánh mì que', unit: 'gói', default_price: 125000 })).id
    ids.beer = (await post('/products', { name: 'Bia Sài Gòn lon 330ml', unit: 'lon', default_price: 15000 })).id
    ids.sauce = (await post('/products', { name: 'Nước mắm Phú Quốc', unit: 'chai', default_price: 42000 })).id
    ids.noodles = (await post('/products', { name: 'Mì tôm Hảo Hảo', unit: 'gói', default_price: 4500 })).id
    ids.supplier = (await post('/suppliers', { name: 'Công ty Phúc Quân' })).id
    const now = Math.floor(Date.now() / 1000)
    await post('/opening-stocks', { product_id: ids.eggs, warehouse_id: ids.wh, quantity: 40, unit_cost: 30000, lot_serial: 'TG-2406', expires_at: now + 200 * DAY })
    ids.lan = (await post('/customers', { name: 'Chị Lan Anh' })).id
    ids.customer = (await post('/customers', { name: 'Anh Minh Đức' })).id
    // Selling what has not been bought yet keeps these steps about the keyboard.
    assert.equal((await apiCall(server, 'PUT', '/settings', { allow_negative_stock: 'true' }, token)).status, 200)
    browser = await launchBrowser()
    ;({ page } = await openPage(browser, server, { viewport: LAPTOP }))
    await signIn(page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('from the sale list, five lines in two warehouses, paid in part, in at most 100 keys', async () => {
    const k = keyCounter(page)
    const { press, type } = k
    const bodies = []
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/sales') bodies.push(r.postDataJSON())
    })
    await page.goto(`${server.url}/sales`)
    await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    // The list's create button says its key; nothing has the focus.
    const create = page.getByRole('button', { name: 'Tạo đơn bán', exact: true })
    assert.equal(await create.getAttribute('aria-keyshortcuts'), 'Alt+N')
    assert.match(await create.textContent(), /Alt\+N/)
    await press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    await focusOn(page, 'Ngày bán')
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await press('Tab')
    await focusOn(page, 'Khách hàng')
    assert.equal(k.count, 2, 'keys from the list to the customer field')
    await type('minh')
    await press('Enter')
    await focusOn(page, 'NV Sales')
    await press('Tab')
    await press('Tab')
    await focusOn(page, 'Sản phẩm 1')

    // Line 1: 6 Hộp of milk. It starts in the shop's own warehouse, so the pick
    // passes the warehouse by. Enter in the quantity of the last line starts the next one.
    assert.equal(await drawer.getByRole('combobox', { name: 'Kho 1', exact: true }).textContent(), 'Kho Cửa Hàng')
    await type('sua tuoi')
    await press('Enter')
    await focusOn(page, 'ĐVT 1')
    await press('Tab')
    await type('6')
    await press('Enter')
    await focusOn(page, 'Sản phẩm 2')

    // Line 2: 2 Thùng of the same milk; the unit list filters as typed. The
    // warehouse came along from the line above, so the pick passes it by.
    await type('sua tuoi')
    await press('Enter')
    await focusOn(page, 'ĐVT 2')
    await type('th')
    await press('Enter')
    await focusOn(page, 'Số lượng 2')
    await type('2')
    await press('Enter')
    await focusOn(page, 'Sản phẩm 3')

    // Line 3: eggs of a lot; the pick goes on to the lot, the lot to the unit, never the delete button.
    await type('trung')
    await press('Enter')
    await focusOn(page, 'Lot/Serial 3')
    await press('Enter')
    await drawer.getByRole('option', { name: /TG-2406 — Tồn 40 vỉ — HSD \d\d\/\d\d\/\d{4}/ }).waitFor()
    await press('Enter')
    // Eggs come in one unit: nothing to choose there, the lot goes on to the quantity.
    await focusOn(page, 'Số lượng 3')
    await type('3')
    await press('Enter')
    await focusOn(page, 'Sản phẩm 4')

    // Line 4, typed without waiting for the focus: keys right after Enter are kept in order.
    await type('banh mi')
    await press('Enter')
    await type('4')
    await press('Enter')
    // Line 5 comes from the other warehouse: back one field to change it.
    await type('bia lon')
    await press('Enter')
    await focusOn(page, 'Số lượng 5')
    await press('Shift+Tab')
    await focusOn(page, 'ĐVT 5')
    await press('Shift+Tab')
    await focusOn(page, 'Kho 5')
    await type('tong')
    await press('Enter')
    await type('10')
    await focusOn(page, 'Số lượng 5')

    assert.equal(await drawer.locator('tbody[data-line]').count(), 5)
    // One row per line, nothing folded under it, and room for eight such lines in the window.
    const layout = await drawer.evaluate((dialog) => {
      const lines = [...dialog.querySelectorAll('tbody[data-line]')]
      const body = dialog.querySelector('.overflow-auto')
      const top = lines[0].getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop
      return {
        folded: dialog.querySelectorAll('tr.line-more').length,
        tallest: Math.max(...lines.map((l) => l.getBoundingClientRect().height)),
        room: body.clientHeight - top,
        scroll: dialog.querySelector('.line-grid').scrollWidth - dialog.querySelector('.line-grid').clientWidth,
      }
    })
    assert.equal(layout.folded, 0, 'a line took a second row')
    assert.ok(layout.scroll <= 0, `the line table scrolls sideways by ${layout.scroll}`)
    assert.ok(layout.room / layout.tallest >= 8, `only ${(layout.room / layout.tallest).toFixed(1)} lines of ${layout.tallest}px fit ${layout.room}px`)
    await shot(page, 'counter-keys-five-lines-1366x768')

    // On to the payment by its key, which the button says; turning it on offers
    // all that is due in the amount, which the clerk types over.
    const payNow = drawer.getByRole('button', { name: 'Thu tiền ngay', exact: true })
    assert.equal(await payNow.getAttribute('aria-keyshortcuts'), 'Alt+T')
    await press('Alt+t')
    await focusOn(page, 'Số tiền thu:')
    await type('2000000')
    // The shop's one cash account is already there.
    assert.equal(await drawer.getByRole('combobox', { name: 'TK thu: *' }).textContent(), 'TM Tiền mặt')
    await shot(page, 'counter-keys-sale-payment-1366x768')

    await press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    console.log(`five-line sale paid in part: ${k.count} keys from the sale list to the saved order`)
    assert.ok(k.count <= 100, `${k.count} keys`)

    assert.equal(bodies.length, 1)
    const items = bodies[0].items.map((it) => [it.product_id, it.warehouse_id, it.unit, it.quantity, it.unit_price, it.lot_serial ?? ''])
    assert.deepEqual(items, [
      [ids.milk, ids.wh, 'Hộp', 6, 32000, ''],
      [ids.milk, ids.wh, 'Thùng', 2, 1450000, ''],
      [ids.eggs, ids.wh, 'vỉ', 3, 38000, 'TG-2406'],
      [ids.bread, ids.wh, 'gói', 4, 125000, ''],
      [ids.beer, ids.wh2, 'lon', 10, 15000, ''],
    ])
    assert.equal(bodies[0].customer_id, ids.customer)
    assert.equal(bodies[0].paid, 2000000)
    assert.equal(bodies[0].payment_account_id, ids.cash)
    const list = await apiCall(server, 'GET', '/sales?limit=5', undefined, token)
    assert.equal(list.json.data.length, 1, list.text)
    // Each unit at its own price times its quantity.
    assert.equal(list.json.data[0].total, 6 * 32000 + 2 * 1450000 + 3 * 38000 + 4 * 125000 + 10 * 15000)
    assert.equal(list.json.data[0].customer_name, 'Anh Minh Đức')
    assert.equal(list.json.data[0].paid, 2000000)
    // "minh" and Enter took the shop's customer; it made no new one.
    const customers = await apiCall(server, 'GET', '/customers?limit=50', undefined, token)
    assert.equal(customers.json.data.length, 2, customers.text)
  })

  test('a typo and Enter in the customer picker create no customer; nothing is picked and it says so', async () => {
    await page.goto(`${server.url}/sales`)
    await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    const customer = drawer.getByRole('combobox', { name: 'Khách hàng', exact: true })
    await customer.filter({ hasNotText: 'Đang tải...' }).waitFor()
    await customer.focus()
    await page.keyboard.type('minh duck')
    await page.keyboard.press('Enter')
    await drawer.getByText('Không tìm thấy — nhấn ↓ rồi Enter để chọn Thêm "minh duck"').waitFor()
    await page.keyboard.press('Escape')
    assert.equal((await customer.textContent()).includes('minh duck'), false)
    const customers = await apiCall(server, 'GET', '/customers?limit=50', undefined, token)
    assert.equal(customers.json.data.length, 2, customers.text)
    // Nothing was changed: the drawer closes at once and the focus is back on "create".
    await page.keyboard.press('Escape')
    await drawer.waitFor({ state: 'detached' })
    await focusOn(page, 'Tạo đơn bán')
  })
  test('a purchase of three lots with expiry in at most 110 keys', async () => {
    const k = keyCounter(page)
    const { press, type } = k
    const bodies = []
    const onRequest = (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/purchases') bodies.push(r.postDataJSON())
    }
    page.on('request', onRequest)
    await page.goto(`${server.url}/purchases`)
    await page.getByRole('heading', { name: 'Mua hàng', level: 1 }).waitFor()
    await press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn mua hàng' })
    await focusOn(page, 'Ngày mua')
    await drawer.getByRole('combobox', { name: 'Nhà cung cấp', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await press('Tab')
    await type('phuc')
    await press('Enter')
    // The supplier's invoice and the note, mostly left empty, are passed by the pick.
    await focusOn(page, 'Sản phẩm 1')
    assert.equal(await drawer.getByRole('combobox', { name: 'Kho 1', exact: true }).textContent(), 'Kho Cửa Hàng')
    const lots = [
      ['L-01', '30', '31/12/2027'],
      ['L-02', '20', '30/06/2028'],
      ['L-03', '10', '31/01/2029'],
    ]
    for (const [i, [lot, qty, expiry]] of lots.entries()) {
      const n = i + 1
      await type('trung')
      await press('Enter')
      // Line 1 starts in the shop's warehouse and the others take the line
      // above's, and eggs come in one unit: the pick passes both.
      await focusOn(page, `Số lượng ${n}`)
      await type(qty)
      await press('Tab')
      await focusOn(page, `Đơn giá ${n}`)
      await type('30000')
      // On to the lot; "Tự tạo" is not in the way.
      while ((await focusedName(page)) !== `Lot/Serial ${n}`) {
        await press('Tab')
        assert.ok(k.count < 200, `the lot of line ${n} was never reached`)
      }
      await type(lot)
      await press('Tab')
      await focusOn(page, `Hạn dùng ${n}`)
      await type(expiry)
      // Enter after the expiry of the last line starts the next one.
      if (n < lots.length) {
        await press('Enter')
        await focusOn(page, `Sản phẩm ${n + 1}`)
      }
    }
    await press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    page.off('request', onRequest)
    console.log(`purchase of three lots: ${k.count} keys from the purchase list to the saved order`)
    assert.ok(k.count <= 110, `${k.count} keys`)
    assert.equal(bodies.length, 1)
    const day = (text) => {
      const [d, m, y] = text.split('/').map(Number)
      return Date.UTC(y, m - 1, d) / 1000
    }
    assert.deepEqual(
      bodies[0].items.map((it) => [it.product_id, it.warehouse_id, it.quantity, it.unit_price, it.lot_serial, it.expires_at]),
      lots.map(([lot, qty, expiry]) => [ids.eggs, ids.wh, Number(qty), 30000, lot, day(expiry)]),
    )
    assert.equal(bodies[0].supplier_id, ids.supplier)
  })

  test('a transfer of five lines in at most 110 keys; new lines take the warehouses of the line above', async () => {
    const k = keyCounter(page)
    const { press, type } = k
    const bodies = []
    const onRequest = (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/stock-transfers') bodies.push(r.postDataJSON())
    }
    page.on('request', onRequest)
    await page.goto(`${server.url}/transfers`)
    await page.getByRole('heading', { name: 'Điều chuyển kho', level: 1 }).waitFor()
    await press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await focusOn(page, 'Ngày')
    await press('Tab')
    await press('Tab')
    await focusOn(page, 'Sản phẩm 1')
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1' }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await type('bia')
    await press('Enter')
    await focusOn(page, 'Số lượng 1')
    await type('24')
    await press('Tab')
    await focusOn(page, 'Kho xuất 1')
    await type('cua')
    await press('Enter')
    await focusOn(page, 'Kho nhập 1')
    await type('tong')
    await press('Enter')
    // "Thêm dòng" puts the focus on the new line, which has both warehouses already.
    await press('Tab')
    await press('Tab')
    await focusOn(page, 'Thêm dòng')
    await press('Enter')
    await focusOn(page, 'Sản phẩm 2')
    // Milk is sold by the box and by the case: its unit is the one stop of these picks.
    const rest = [
      ['banh mi', '4', false],
      ['nuoc mam', '6', false],
      ['mi tom', '30', false],
      ['sua tuoi', '12', true],
    ]
    for (const [i, [name, qty, units]] of rest.entries()) {
      const n = i + 2
      await type(name)
      await press('Enter')
      if (units) {
        await focusOn(page, `ĐVT ${n}`)
        await press('Tab')
      }
      await focusOn(page, `Số lượng ${n}`)
      await type(qty)
      if (n < 5) {
        await press('Enter')
        await focusOn(page, `Sản phẩm ${n + 1}`)
      }
    }
    await press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    page.off('request', onRequest)
    console.log(`transfer of five lines: ${k.count} keys from the transfer list to the saved transfer`)
    assert.ok(k.count <= 110, `${k.count} keys`)
    assert.equal(bodies.length, 1)
    assert.deepEqual(
      bodies[0].items.map((it) => [it.product_id, it.quantity, it.from_warehouse_id, it.to_warehouse_id]),
      [
        [ids.beer, 24, ids.wh, ids.wh2],
        [ids.bread, 4, ids.wh, ids.wh2],
        [ids.sauce, 6, ids.wh, ids.wh2],
        [ids.noodles, 30, ids.wh, ids.wh2],
        [ids.milk, 12, ids.wh, ids.wh2],
      ],
    )
  })
  test('a receipt on two open orders in at most 45 keys; Tab leaves the lines for the open orders', async () => {
    const yesterday = Math.floor(Date.now() / 1000) - DAY
    const orders = []
    for (const quantity of [10, 4]) {
      const r = await apiCall(server, 'POST', '/sales', {
        order_date: yesterday,
        customer_id: ids.lan,
        items: [{ product_id: ids.beer, warehouse_id: ids.wh, unit: 'lon', quantity, unit_price: 15000 }],
      }, token)
      assert.equal(r.status, 200, r.text)
      orders.push(r.json.data.id)
    }
    const k = keyCounter(page)
    const { press, type } = k
    const bodies = []
    const onRequest = (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/receipts') bodies.push(r.postDataJSON())
    }
    page.on('request', onRequest)
    await page.goto(`${server.url}/receipts`)
    await page.getByRole('heading', { name: 'Phiếu thu', level: 1 }).waitFor()
    await press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu thu' })
    await focusOn(page, 'Ngày')
    await drawer.getByRole('combobox', { name: 'Đối tượng' }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await press('Tab')
    await press('Tab')
    await focusOn(page, 'Đối tượng')
    await type('lan anh')
    await press('Enter')
    await focusOn(page, 'Tài khoản')
    await type('tien')
    await press('Enter')
    await drawer.getByRole('region', { name: /Đơn còn nợ/ }).getByRole('checkbox').nth(1).waitFor()
    // Through the first line, out of the table, past its add button, to the open orders.
    const tabs = []
    const inOpenOrders = () =>
      page.evaluate(() => !!document.activeElement?.closest('section[aria-label^="Đơn còn nợ"]'))
    while (!(await inOpenOrders())) {
      await press('Tab')
      tabs.push(await focusedName(page))
      assert.ok(tabs.length < 15, `Tab never reached the open orders: ${tabs.join(', ')}`)
    }
    assert.equal(tabs.filter((n) => /^(Nghiệp vụ|Số tiền|Ghi chú) 2$/.test(n)).length, 0, `Tab added a line: ${tabs.join(', ')}`)
    await press('Space')
    await press('Tab')
    await press('Space')
    await press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    page.off('request', onRequest)
    console.log(`receipt on two open orders: ${k.count} keys from the receipt list to the saved receipt`)
    assert.ok(k.count <= 45, `${k.count} keys`)
    assert.equal(bodies.length, 1)
    // The ticked orders are the lines, each for what it still owes; the untouched first line is gone.
    assert.deepEqual(
      bodies[0].lines.map((l) => [l.line_kind, l.sale_order_id, l.amount]),
      [
        ['debt', orders[0], 150000],
        ['debt', orders[1], 60000],
      ],
    )
    assert.equal(bodies[0].amount, 210000)
    assert.equal(bodies[0].account_id, ids.cash)
  })
  test("finding yesterday's sale and printing it in at most 40 keys", async () => {
    const hanh = (await apiCall(server, 'POST', '/customers', { name: 'Cô Hạnh Nhung' }, token)).json.data.id
    const now = Math.floor(Date.now() / 1000)
    const sold = {}
    for (const [when, quantity] of [
      ['yesterday', 7],
      ['today', 2],
    ]) {
      const r = await apiCall(server, 'POST', '/sales', {
        order_date: when === 'today' ? now : now - DAY,
        customer_id: hanh,
        items: [{ product_id: ids.sauce, warehouse_id: ids.wh, unit: 'chai', quantity, unit_price: 42000 }],
      }, token)
      assert.equal(r.status, 200, r.text)
      sold[when] = r.json.data
    }
    // A long company name beside the title: the title must still keep to one line.
    const company = { company_name: 'Cửa hàng tạp hoá Bình An Phú Quốc', company_address: '12 Lê Lợi, Phường Bến Nghé, Quận 1' }
    assert.equal((await apiCall(server, 'PUT', '/settings', company, token)).status, 200)
    const k = keyCounter(page)
    const { press, type } = k
    await page.goto(`${server.url}/sales`)
    await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    await page.evaluate(() => {
      window.__prints = []
      window.print = () => window.__prints.push(document.getElementById('__mrv_print_root__')?.textContent ?? '')
    })
    // The search box says its key; Enter there goes to the first order found, the arrows to the next.
    const search = page.getByRole('searchbox', { name: 'Tìm số ĐH...' })
    assert.equal(await search.getAttribute('aria-keyshortcuts'), 'Ctrl+F')
    await press('Control+f')
    await focusOn(page, 'Tìm số ĐH...')
    await type('hanh nhung')
    await press('Enter')
    const rowOf = (no) => page.locator('tr[data-row]', { hasText: no })
    await page.waitForFunction(() => document.activeElement?.matches('tr[data-row]'))
    assert.equal(await page.locator('tr[data-row]').count(), 2)
    assert.ok(await rowOf(sold.today.order_no).evaluate((tr) => tr === document.activeElement), 'the newest order is first')
    await press('ArrowDown')
    assert.ok(await rowOf(sold.yesterday.order_no).evaluate((tr) => tr === document.activeElement))
    await press('Enter')
    const view = page.getByRole('dialog', { name: new RegExp(sold.yesterday.order_no) })
    await view.getByRole('button', { name: 'In phiếu' }).waitFor()
    while ((await focusedName(page)) !== 'In phiếu') {
      await press('Tab')
      assert.ok(k.count < 60, 'Tab never reached "In phiếu"')
    }
    await press('Enter')
    await page.waitForFunction(() => window.__prints.length > 0)
    const text = await page.evaluate(() => window.__prints[0])
    assert.ok(text.includes(sold.yesterday.order_no) && text.includes('Cô Hạnh Nhung'), text)
    console.log(`find yesterday's sale and print it: ${k.count} keys from the sale list`)
    assert.ok(k.count <= 40, `${k.count} keys`)

    // On paper: a white ground behind the sheet, and the title on one line beside the company block.
    await page.emulateMedia({ media: 'print' })
    const sheet = await page.evaluate(() => {
      const h1 = document.querySelector('#__mrv_print_root__ .doc-title h1')
      const body = getComputedStyle(document.body)
      return {
        title: h1?.textContent,
        lines: h1 ? h1.getBoundingClientRect().height / parseFloat(getComputedStyle(h1).lineHeight) : 0,
        ground: [getComputedStyle(document.documentElement).backgroundColor, body.backgroundColor, body.backgroundImage],
      }
    })
    await shot(page, 'counter-keys-printed-sale-1366x768')
    await page.emulateMedia({ media: 'screen' })
    assert.equal(sheet.title, 'Phiếu bán hàng')
    assert.ok(sheet.lines > 0.5 && sheet.lines < 1.5, `the title takes ${sheet.lines.toFixed(2)} lines`)
    assert.deepEqual(sheet.ground, ['rgb(255, 255, 255)', 'rgb(255, 255, 255)', 'none'])
  })
})
