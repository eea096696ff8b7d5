// A sale at the counter on a 1366×768 laptop: the product list opens above
// the line table and can be clicked, Escape closes only the open list, a
// whole sale goes in with the keyboard alone, "sua tuoi" finds "Sữa tươi 1L",
// every column of a line shows without sideways scrolling with whole amounts,
// and a refused save brings its text into sight.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Trần Thị Quầy', username: 'quaythu', password: 'matkhau9' }
const LAPTOP = { width: 1366, height: 768 }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function newSale(page, server) {
  await page.goto(`${server.url}/sales`)
  await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
  await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
  const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
  await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).waitFor()
  return drawer
}

/** Answers "discard" to the question a changed form asks before it closes. */
async function discardChanges(page) {
  const ask = page.getByRole('alertdialog').filter({ hasText: 'Bỏ các thay đổi chưa lưu?' })
  await ask.getByRole('button', { name: 'Bỏ thay đổi' }).click()
  await ask.waitFor({ state: 'detached' })
}

/** The name of the focused element (its label, else its text). */
const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el) return ''
    const byId = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`)?.textContent : ''
    return (el.getAttribute('aria-label') || byId || el.textContent || '').trim()
  })

/** Presses Tab until the focused element is named `name` (the keyboard's own way there). */
async function tabTo(page, name) {
  for (let i = 0; i < 60; i++) {
    if ((await focusedName(page)) === name) return
    await page.keyboard.press('Tab')
  }
  assert.fail(`Tab never reached "${name}" (at "${await focusedName(page)}")`)
}

/** True when the element's centre shows the element itself (nothing drawn over it) inside the window. */
async function topmostInWindow(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect()
    const cx = r.left + r.width / 2
    const cy = r.top + r.height / 2
    const hit = document.elementFromPoint(cx, cy)
    const inside = r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth
    return { inside, onTop: !!hit && (hit === el || el.contains(hit)), rect: [r.left, r.top, r.right, r.bottom] }
  })
}

describe('the sale at the counter', () => {
  let server
  let browser
  let page
  let token
  let account

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    assert.equal(login.status, 200, login.text)
    token = login.json.access_token
    const post = async (path, body) => {
      const r = await apiCall(server, 'POST', path, body, token)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    await post('/warehouses', { name: 'Kho Cửa Hàng' })
    await post('/products', { name: 'Sữa tươi 1L', unit: 'hộp', default_price: 420000 })
    await post('/products', { name: 'Bánh mì que', unit: 'gói', default_price: 125000 })
    await post('/products', { name: 'Trứng gà sạch', unit: 'vỉ', default_price: 38000, track_lot_serial: true, has_expiry: true })
    await post('/customers', { name: 'Chị Lan Anh' })
    account = await post('/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 1000000 })
    // Selling what has not been bought yet keeps these steps about the form.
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

  test('the product list opens above the line table: its first option is on top and inside the window', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    const first = drawer.getByRole('option').first()
    await first.waitFor()
    const at = await topmostInWindow(first)
    assert.equal(at.inside, true, `option at ${at.rect}`)
    assert.equal(at.onTop, true, `something covers the option at ${at.rect}`)
    await first.click()
    assert.notEqual(await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).textContent(), 'Chọn sản phẩm')
    await page.keyboard.press('Escape')
  })

  test('Escape on an open list closes the list only; the drawer keeps its input', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).click()
    await drawer.getByRole('option', { name: /Chị Lan Anh/ }).click()
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await drawer.getByRole('option').first().waitFor()
    await page.keyboard.press('Escape')
    assert.equal(await drawer.getByRole('option').count(), 0)
    assert.equal(await drawer.isVisible(), true)
    assert.match(await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).textContent(), /Chị Lan Anh/)
    // The next Escape belongs to the drawer: with a customer chosen it asks first, Stay being what Enter answers.
    await page.keyboard.press('Escape')
    const ask = page.getByRole('alertdialog').filter({ hasText: 'Bỏ các thay đổi chưa lưu?' })
    await ask.waitFor()
    await page.keyboard.press('Enter')
    await ask.waitFor({ state: 'detached' })
    assert.match(await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).textContent(), /Chị Lan Anh/)
    await page.keyboard.press('Escape')
    await discardChanges(page)
    await drawer.waitFor({ state: 'detached' })
  })

  test('"sua tuoi" finds "Sữa tươi 1L" in the product list', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await page.keyboard.type('sua tuoi')
    const options = drawer.getByRole('option')
    await options.first().waitFor()
    assert.deepEqual((await options.allTextContents()).map((s) => s.replace(/^\S+ - /, '')), ['Sữa tươi 1L'])
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await drawer.waitFor({ state: 'detached' })
  })

  test('a whole sale entered with the keyboard alone and saved with Ctrl+S', async () => {
    const bodies = []
    const onRequest = (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/sales') bodies.push(r.postDataJSON())
    }
    page.on('request', onRequest)
    const drawer = await newSale(page, server)
    // Typed only once the shop's customers are in: while they load, Enter creates nothing.
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).focus()
    await page.keyboard.type('chi lan')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox' && document.activeElement.textContent.includes('Không có'))
    await tabTo(page, 'Sản phẩm 1')
    await page.keyboard.type('sua tuoi')
    await page.keyboard.press('Enter')
    // Line 1 starts in the shop's own warehouse, and the milk comes in one unit: the pick passes both.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Số lượng 1')
    await page.keyboard.type('2')
    await page.keyboard.press('Tab')
    assert.equal(await focusedName(page), 'Đơn giá 1')
    // Enter in the price of the last line adds a line and goes to its product.
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Sản phẩm 2')
    await page.keyboard.type('banh mi')
    await page.keyboard.press('Enter')
    // The warehouse came from the line above and the bread comes in one unit: the pick passes both.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Số lượng 2')
    await page.keyboard.type('3')
    await page.keyboard.press('Enter')
    // A third line stands empty at the end: it is dropped on saving, not refused.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Sản phẩm 3')
    // The payment's key turns it on and goes to the amount.
    await page.keyboard.press('Alt+t')
    await tabTo(page, 'Số tiền thu:')
    await page.keyboard.type('500000')
    // The account list loads when the payment opens; Tab passes a picker still loading by.
    await drawer
      .getByRole('combobox', { name: 'TK thu: *', exact: true })
      .filter({ hasNotText: 'Đang tải...' })
      .waitFor()
      .catch(async (e) => {
        // Says what the payment showed instead, so that a slow or refused account list is told from a lost amount.
        const totals = (await drawer.innerText().catch(() => '')).split('Tổng tiền hàng:').pop()
        throw new Error(`${e.message}\nthe totals showed:\n${totals}\nfocused: ${await focusedName(page)}`)
      })
    await tabTo(page, 'TK thu: *')
    await page.keyboard.type('quy tien')
    await page.keyboard.press('Enter')
    await page.keyboard.press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    page.off('request', onRequest)
    assert.equal(bodies.length, 1)
    const b = bodies[0]
    assert.equal(b.paid, 500000)
    assert.equal(b.payment_account_id, account.id)
    assert.deepEqual(b.items.map((it) => [it.quantity, it.unit_price]), [[2, 420000], [3, 125000]])
    const list = await apiCall(server, 'GET', '/sales?limit=5', undefined, token)
    assert.equal(list.status, 200, list.text)
    const saved = list.json.data.find((r) => r.total === 1215000)
    assert.ok(saved, list.text)
    assert.equal(saved.paid, 500000)
    // "chi lan" and Enter took the shop's customer; it made no new one.
    assert.equal(saved.customer_name, 'Chị Lan Anh')
  })

  test('the sales list: each order number on one line, every heading whole beside the sticky action column', async () => {
    await page.goto(`${server.url}/sales`)
    await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    const table = page.getByRole('table')
    await table.getByRole('row').nth(1).getByRole('button', { name: /^Xem chi tiết: / }).waitFor()
    const layout = await table.evaluate((t) => {
      const lines = (el) => {
        const r = document.createRange()
        r.selectNodeContents(el)
        return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size
      }
      const act = t.querySelector('thead th.col-act').getBoundingClientRect()
      const heads = [...t.querySelectorAll('thead th')].filter((th) => !th.classList.contains('col-act')).map((th) => ({ text: th.textContent.trim(), right: th.getBoundingClientRect().right, cut: th.scrollWidth > th.clientWidth }))
      const numbers = [...t.querySelectorAll('tbody tr td:first-child .font-mono')].map((el) => ({ text: el.textContent, lines: lines(el) }))
      return { actLeft: act.left, heads, numbers }
    })
    assert.ok(layout.numbers.length > 0, 'no order number in the list')
    for (const n of layout.numbers) assert.equal(n.lines, 1, `order number ${n.text} takes ${n.lines} lines`)
    assert.ok(layout.heads.some((h) => h.text === 'Xuất kho'), JSON.stringify(layout.heads))
    for (const h of layout.heads) {
      assert.ok(h.right <= layout.actLeft + 0.5, `the heading "${h.text}" ends at ${h.right}, under the action column from ${layout.actLeft}`)
      assert.equal(h.cut, false, `the heading "${h.text}" is cut`)
    }
    await shot(page, 'counter-sale-list-1366')
  })

  test('every column of a line shows without sideways scrolling, with whole amounts; the purchase lot field is in view', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await drawer.getByRole('option', { name: /Trứng gà sạch/ }).click()
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await drawer.getByRole('option', { name: /Sữa tươi 1L/ }).click()
    await drawer.getByRole('button', { name: 'Thêm dòng' }).click()
    await drawer.getByRole('combobox', { name: 'Sản phẩm 2', exact: true }).click()
    await drawer.getByRole('option', { name: /Trứng gà sạch/ }).click()
    await drawer.getByRole('combobox', { name: 'Lot/Serial 2', exact: true }).waitFor()
    const grid = await drawer.locator('.line-grid').evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth, right: el.getBoundingClientRect().right }))
    assert.ok(grid.scroll <= grid.client, `the line table scrolls sideways: ${grid.scroll} > ${grid.client}`)
    for (const name of ['Sản phẩm 1', 'Kho 1', 'ĐVT 1', 'Số lượng 1', 'Đơn giá 1', '%CK 1', 'Tiền CK 1', '%VAT 1', 'Tiền VAT 1', 'Thành tiền 1', 'Lot/Serial 2', 'Xoá dòng 1']) {
      const box = await drawer.getByLabel(name, { exact: true }).boundingBox()
      assert.ok(box && box.x >= 0 && box.x + box.width <= Math.min(grid.right, LAPTOP.width) + 0.5, `${name} at ${JSON.stringify(box)}`)
    }
    const price = drawer.getByRole('textbox', { name: 'Đơn giá 1', exact: true })
    assert.equal(await price.inputValue(), '420.000')
    const fits = await price.evaluate((el) => el.scrollWidth <= el.clientWidth)
    assert.equal(fits, true, 'the price is cut')
    await shot(page, 'counter-sale-lines-1366')
    await page.keyboard.press('Escape')
    await discardChanges(page)
    await drawer.waitFor({ state: 'detached' })

    await page.goto(`${server.url}/purchases`)
    await page.getByRole('button', { name: 'Tạo đơn mua', exact: true }).click()
    const buy = page.getByRole('dialog', { name: 'Tạo đơn mua hàng' })
    await buy.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await buy.getByRole('option', { name: /Trứng gà sạch/ }).click()
    const lot = buy.getByRole('textbox', { name: 'Lot/Serial 1', exact: true })
    await lot.waitFor()
    const lotBox = await lot.boundingBox()
    assert.ok(lotBox.x + lotBox.width <= LAPTOP.width, `the lot field ends at ${lotBox.x + lotBox.width}`)
    const buyGrid = await buy.locator('.line-grid').evaluate((el) => el.scrollWidth <= el.clientWidth)
    assert.equal(buyGrid, true, 'the purchase line table scrolls sideways')
    await page.keyboard.press('Escape')
    await discardChanges(page)
    await buy.waitFor({ state: 'detached' })
  })

  test('a refused save under a long line table scrolls its text into view and focuses the line at fault', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).click()
    await drawer.getByRole('option', { name: /Chị Lan Anh/ }).click()
    const add = drawer.getByRole('button', { name: 'Thêm dòng' })
    for (let i = 0; i < 9; i++) await add.click()
    await drawer.getByRole('combobox', { name: 'Sản phẩm 10', exact: true }).click()
    await drawer.getByRole('option', { name: /Bánh mì que/ }).click()
    await drawer.getByRole('combobox', { name: 'Kho 10', exact: true }).click()
    await drawer.getByRole('option', { name: 'Kho Cửa Hàng' }).click()
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    const refusal = drawer.getByRole('alert').filter({ hasText: 'Chọn sản phẩm cho tất cả dòng' })
    await refusal.waitFor()
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Sản phẩm 1')
    // The focus moved without scrolling, then the text was scrolled into view.
    await page.waitForTimeout(400)
    const at = await topmostInWindow(refusal)
    assert.equal(at.inside, true, `the refusal is out of sight at ${at.rect}`)
    await page.getByRole('alert').filter({ hasText: 'Chọn sản phẩm cho tất cả dòng' }).first().waitFor()
    assert.ok((await page.getByRole('alert').filter({ hasText: 'Chọn sản phẩm cho tất cả dòng' }).count()) >= 2, 'no error toast')
    // Choosing the product takes the message away.
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await drawer.getByRole('option', { name: /Bánh mì que/ }).click()
    await refusal.waitFor({ state: 'detached' })
    await page.keyboard.press('Escape')
  })

  test('the error toast of a refusal covers none of the drawer\'s buttons nor its "Còn lại" figure', async () => {
    const drawer = await newSale(page, server)
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).click()
    await drawer.getByRole('option', { name: /Bánh mì que/ }).click()
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    // The toast is drawn outside the drawer, in the layer above every dialog.
    const toastBox = page.locator('[aria-live] [role="alert"]').first()
    await toastBox.waitFor()
    const t = await toastBox.boundingBox()
    const targets = [
      ['Lưu đơn hàng', drawer.getByRole('button', { name: 'Lưu đơn hàng' })],
      ['Còn lại:', drawer.getByLabel('Còn lại:', { exact: true })],
      ['Quay lại (Esc)', drawer.getByRole('button', { name: 'Quay lại (Esc)' })],
      ['Đóng', drawer.getByRole('button', { name: 'Đóng', exact: true })],
    ]
    for (const [name, target] of targets) {
      const b = await target.boundingBox()
      assert.ok(b, `${name} is not drawn`)
      const apart = b.x >= t.x + t.width || t.x >= b.x + b.width || b.y >= t.y + t.height || t.y >= b.y + b.height
      assert.ok(apart, `the toast ${JSON.stringify(t)} covers ${name} ${JSON.stringify(b)}`)
    }
    const save = await topmostInWindow(drawer.getByRole('button', { name: 'Lưu đơn hàng' }))
    assert.equal(save.onTop, true, `something covers the save button at ${save.rect}`)
    // The toast names the missing customer: that field, focused, is in view and not under the toast.
    const customerBox = drawer.getByRole('combobox', { name: 'Khách hàng', exact: true })
    assert.equal(await customerBox.evaluate((el) => el === document.activeElement), true, `focus is on "${await focusedName(page)}"`)
    const customer = await topmostInWindow(customerBox)
    assert.equal(customer.inside && customer.onTop, true, `the customer field is out of sight at ${customer.rect}`)
    await shot(page, 'counter-sale-refusal-toast-1366')
    await page.keyboard.press('Escape')
  })

  // The quotation form is the same line grid and form hook: the same rules hold there.
  test('the quotation form: the list on top, Escape closes the list only, keyboard entry with Ctrl+S, whole amounts', async () => {
    const bodies = []
    const onRequest = (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/quotations') bodies.push(r.postDataJSON())
    }
    page.on('request', onRequest)
    await page.goto(`${server.url}/quotations`)
    await page.getByRole('button', { name: 'Tạo báo giá', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo báo giá mới' })
    const product1 = drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true })
    await product1.click()
    const first = drawer.getByRole('option').first()
    await first.waitFor()
    const at = await topmostInWindow(first)
    assert.equal(at.inside, true, `option at ${at.rect}`)
    assert.equal(at.onTop, true, `something covers the option at ${at.rect}`)
    await page.keyboard.press('Escape')
    assert.equal(await drawer.getByRole('option').count(), 0)
    assert.equal(await drawer.isVisible(), true)

    // Typed only once the shop's customers are in: while they load, Enter creates nothing.
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).focus()
    await page.keyboard.type('chi lan')
    await page.keyboard.press('Enter')
    await tabTo(page, 'Sản phẩm 1')
    await page.keyboard.type('sua tuoi')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Số lượng 1')
    await page.keyboard.type('2')
    await page.keyboard.press('Tab')
    assert.equal(await focusedName(page), 'Đơn giá 1')
    // Enter in the last line's price adds a line; left empty, it is dropped on saving.
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Sản phẩm 2')
    const price = drawer.getByRole('textbox', { name: 'Đơn giá 1', exact: true })
    assert.equal(await price.inputValue(), '420.000')
    assert.equal(await price.evaluate((el) => el.scrollWidth <= el.clientWidth), true, 'the price is cut')
    assert.equal(await drawer.getByLabel('Thành tiền 1', { exact: true }).textContent(), '840.000')
    const grid = await drawer.locator('.line-grid').evaluate((el) => el.scrollWidth <= el.clientWidth)
    assert.equal(grid, true, 'the quotation line table scrolls sideways')
    await page.keyboard.press('Control+s')
    await drawer.waitFor({ state: 'detached' })
    page.off('request', onRequest)
    assert.equal(bodies.length, 1)
    assert.deepEqual(bodies[0].items.map((it) => [it.quantity, it.unit_price]), [[2, 420000]])
  })
})
