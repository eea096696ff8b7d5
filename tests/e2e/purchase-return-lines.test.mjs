// Purchase orders and returns on a 1366×768 laptop: every column of a line
// shows without sideways scrolling with its whole amount, a line goes in
// with the keyboard (Enter in the last price adds the next line and goes to
// its product), Ctrl+S saves and drops an untouched empty last line, and a
// refusal made in the browser is in sight, focused at its cell, repeated as
// an error toast and gone once that cell changes.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Phạm Văn Kho', username: 'thukho', password: 'matkhau9' }
const LAPTOP = { width: 1366, height: 768 }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function pick(scope, combobox, option) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  await scope.getByRole('option', { name: option }).first().click()
}

const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '')
const waitFocus = (page, name) => page.waitForFunction((n) => document.activeElement?.getAttribute('aria-label') === n, name)

/** Bodies of the writes the page sends to one route, in order. */
function recordWrites(page, method, path) {
  const bodies = []
  page.on('request', (r) => {
    if (r.method() === method && new URL(r.url()).pathname === `/api${path}`) bodies.push(r.postDataJSON())
  })
  return bodies
}

/** The line table needs no sideways scrolling and each named field lies inside it and the window. */
async function allColumnsShow(scope, names) {
  const grid = await scope.locator('.line-grid').evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth, right: el.getBoundingClientRect().right }))
  assert.ok(grid.scroll <= grid.client, `the line table scrolls sideways: ${grid.scroll} > ${grid.client}`)
  for (const name of names) {
    const box = await scope.getByLabel(name, { exact: true }).boundingBox()
    assert.ok(box && box.x >= 0 && box.x + box.width <= Math.min(grid.right, LAPTOP.width) + 0.5, `${name} at ${JSON.stringify(box)}`)
  }
}

/** The field shows its whole value: nothing cut at its right edge. */
const whole = (locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth)

/** The refusal's text inside the window, and repeated as an error toast. */
async function refusalInSight(page, scope, text) {
  const refusal = scope.getByRole('alert').filter({ hasText: text })
  await refusal.waitFor()
  await page.waitForTimeout(400) // the scroll into view follows the focus
  const r = await refusal.evaluate((el) => {
    const b = el.getBoundingClientRect()
    return [b.top, b.bottom, window.innerHeight]
  })
  assert.ok(r[0] >= 0 && r[1] <= r[2], `the refusal is out of sight at ${r}`)
  assert.ok((await page.getByRole('alert').filter({ hasText: text }).count()) >= 2, 'no error toast')
  return refusal
}

describe('purchase and return lines on a laptop', () => {
  let server
  let browser
  let page
  let token
  let supplier
  let customer
  const wh = {}
  const prod = {}

  const call = async (method, path, body) => {
    const r = await apiCall(server, method, path, body, token)
    assert.equal(r.status, 200, `${method} ${path}: ${r.text}`)
    return r.json.data
  }

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    assert.equal(login.status, 200, login.text)
    token = login.json.access_token
    wh.main = (await call('POST', '/warehouses', { name: 'Kho Quận 5' })).id
    const product = async (body) => {
      const p = await call('POST', '/products', body)
      return p.product ?? p
    }
    prod.eggs = await product({ name: 'Trứng gà sạch', unit: 'vỉ', default_price: 38000, track_lot_serial: true, has_expiry: true })
    prod.bread = await product({ name: 'Bánh mì que', unit: 'gói', default_price: 125000 })
    supplier = await call('POST', '/suppliers', { name: 'NCC Minh Phát' })
    customer = await call('POST', '/customers', { name: 'Chị Lan Anh' })
    await call('POST', '/opening-stocks', { product_id: prod.eggs.id, warehouse_id: wh.main, quantity: 50, unit_cost: 30000, lot_serial: 'TG-01' })
    const put = await apiCall(server, 'PUT', '/settings', { allow_negative_stock: 'true' }, token)
    assert.equal(put.status, 200, put.text)
    browser = await launchBrowser()
    ;({ page } = await openPage(browser, server, { viewport: LAPTOP }))
    await signIn(page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('a purchase by keyboard: whole amounts, the lot refusal at its field, Ctrl+S drops the empty last line', async () => {
    const bodies = recordWrites(page, 'POST', '/purchases')
    await page.goto(`${server.url}/purchases`)
    await page.getByRole('button', { name: 'Tạo đơn mua', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn mua hàng' })
    await drawer.getByRole('combobox', { name: 'Nhà cung cấp', exact: true }).focus()
    await page.keyboard.type('minh phat')
    await page.keyboard.press('Enter')
    // The supplier is taken (once the list is in) and the focus goes on to line 1, past the
    // invoice fields; line 1 starts in the shop's first warehouse and eggs come in one unit, so
    // the product's pick goes on to the quantity, and this line is moved to the other warehouse.
    await waitFocus(page, 'Sản phẩm 1')
    await page.keyboard.type('trung ga')
    await page.keyboard.press('Enter')
    await waitFocus(page, 'Số lượng 1')
    await page.keyboard.press('Shift+Tab')
    await waitFocus(page, 'ĐVT 1')
    await page.keyboard.press('Shift+Tab')
    await waitFocus(page, 'Kho 1')
    await page.keyboard.type('quan 5')
    await page.keyboard.press('Tab')
    await waitFocus(page, 'ĐVT 1')
    await page.keyboard.press('Tab')
    assert.equal(await focusedLabel(page), 'Số lượng 1')
    await page.keyboard.type('20')
    await page.keyboard.press('Tab')
    assert.equal(await focusedLabel(page), 'Đơn giá 1')
    await page.keyboard.type('12500000')
    await page.keyboard.press('Enter')
    await waitFocus(page, 'Sản phẩm 2')

    // The lot of a lot-tracked line is required: the refusal is in sight and the lot field has the focus.
    await page.keyboard.press('Control+s')
    const refusal = await refusalInSight(page, drawer, 'Hàng "Trứng gà sạch" quản lý theo lô — hãy chọn hoặc nhập số lô.')
    await waitFocus(page, 'Lot/Serial 1')
    assert.equal(bodies.length, 0)
    await allColumnsShow(drawer, ['Sản phẩm 1', 'Kho 1', 'ĐVT 1', 'Số lượng 1', 'Đơn giá 1', '%CK 1', 'Tiền CK 1', '%VAT 1', 'Thành tiền 1', 'Lot/Serial 1', 'Hạn dùng 1', 'Xoá dòng 1'])
    const price = drawer.getByRole('textbox', { name: 'Đơn giá 1', exact: true })
    assert.equal(await price.inputValue(), '12.500.000')
    assert.equal(await whole(price), true, 'the price is cut')
    const amount = drawer.getByLabel('Thành tiền 1', { exact: true })
    assert.equal(await amount.textContent(), '250.000.000')
    assert.equal(await whole(amount), true, 'the amount is cut')
    await shot(page, 'purchases-lines-1366')

    await page.keyboard.type('TG-02')
    await refusal.waitFor({ state: 'detached' })
    await page.keyboard.press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    assert.equal(bodies.length, 1)
    assert.equal(bodies[0].supplier_id, supplier.id)
    assert.deepEqual(bodies[0].items.map((it) => [it.product_id, it.quantity, it.unit_price, it.lot_serial, it.warehouse_id]), [[prod.eggs.id, 20, 12500000, 'TG-02', wh.main]])
  })

  test('a supplier return without an order: Enter in the last price adds a line, the warehouse refusal at its cell', async () => {
    const bodies = recordWrites(page, 'POST', '/purchase-returns')
    await page.goto(`${server.url}/purchase-returns`)
    await page.getByRole('button', { name: 'Tạo phiếu trả', exact: true }).click()
    const form = page.getByRole('dialog', { name: 'Tạo phiếu trả NCC' })
    await form.getByRole('switch', { name: 'Trả hàng không theo đơn gốc' }).click()
    await pick(form, 'Nhà cung cấp', 'NCC Minh Phát')
    await pick(form, 'Sản phẩm 1', /Bánh mì que/)
    const qty = form.getByRole('textbox', { name: 'Số lượng trả 1', exact: true })
    await qty.fill('4')
    const price = form.getByRole('textbox', { name: 'Đơn giá 1', exact: true })
    await price.fill('1250000')
    await price.press('Enter')
    await waitFocus(page, 'Sản phẩm 2')

    await page.keyboard.press('Control+s')
    const refusal = await refusalInSight(page, form, 'Chọn kho cho tất cả dòng hàng')
    await waitFocus(page, 'Kho 1')
    await allColumnsShow(form, ['Sản phẩm 1', 'Kho 1', 'ĐVT 1', 'Số lượng trả 1', 'Đơn giá 1', '%VAT 1', 'Xoá dòng 1', 'Sản phẩm 2'])
    assert.equal(await whole(price), true, 'the price is cut')
    await form.getByText('Tổng trả: 5.000.000 ₫').waitFor()
    await shot(page, 'purchase-returns-lines-1366')

    await pick(form, 'Kho 1', 'Kho Quận 5')
    await refusal.waitFor({ state: 'detached' })
    await page.keyboard.press('Control+s')
    await form.waitFor({ state: 'detached' })
    assert.equal(bodies.length, 1)
    assert.deepEqual(bodies[0].items, [{ product_id: prod.bread.id, unit: 'gói', quantity: 4, cost_price: 1250000, warehouse_id: wh.main, vat_pct: 0 }])
  })

  test('a customer return against an order: every column at 1366 px, the lot refusal at its picker, Ctrl+S', async () => {
    const sale = await call('POST', '/sales', {
      order_date: Math.floor(Date.now() / 1000),
      customer_id: customer.id,
      items: [{ product_id: prod.eggs.id, unit: 'vỉ', quantity: 30, unit_price: 1250000, warehouse_id: wh.main, lot_serial: 'TG-01' }],
    })
    const bodies = recordWrites(page, 'POST', '/sale-returns')
    await page.goto(`${server.url}/sales-returns`)
    await page.getByRole('button', { name: 'Tạo phiếu trả', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu KH trả hàng' })
    await pick(drawer, 'Đơn bán gốc', `${sale.order_no} - Chị Lan Anh`)
    const qty = drawer.getByRole('textbox', { name: 'Số lượng trả 1', exact: true })
    await qty.fill('12')
    await qty.press('Enter')
    await drawer.getByText('Tổng trả: 15.000.000 ₫').waitFor()

    await page.keyboard.press('Control+s')
    await refusalInSight(page, drawer, 'Hàng "Trứng gà sạch" quản lý theo lô — hãy chọn hoặc nhập số lô.')
    await waitFocus(page, 'Lot/Serial 1')
    await allColumnsShow(drawer, ['ĐVT 1', 'Số lượng trả 1', 'Lot/Serial 1'])
    const amount = drawer.getByRole('row').filter({ hasText: 'Trứng gà sạch' }).getByText('15.000.000 ₫', { exact: true })
    assert.equal(await whole(amount), true, 'the amount is cut')
    await shot(page, 'sales-return-lines-1366')

    await pick(drawer, 'Lot/Serial 1', 'TG-01')
    await page.keyboard.press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    assert.equal(bodies.length, 1)
    assert.deepEqual(bodies[0].items, [{ product_id: prod.eggs.id, unit: 'vỉ', quantity: 12, unit_price: 1250000, lot_serial: 'TG-01' }])
  })
})
