// The owner's picture of the business against the real server: the dashboard
// after a sale and a receipt, the cash book and the profit statement, the
// sales and KPI reports, the stock reports and alerts, closing and reopening
// a month, and commission rules that are replaced without ever losing one.
// Documents are made through the API; the pages under test only read them,
// except the rule and period-lock pages, which are driven by hand.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Phan Thị Chủ', username: 'chubaocao', password: 'matkhau7' }
const DAY = 86_400
const money = (n) => `${String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.')}\u00a0₫`

async function ok(promise) {
  const r = await promise
  assert.ok(r.status >= 200 && r.status < 300, `${r.status} ${r.text}`)
  return r.json
}

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

/** Moves inside the running interface, as a sidebar link does. */
async function go(page, path) {
  await page.evaluate((p) => {
    window.history.pushState({}, '', p)
    window.dispatchEvent(new PopStateEvent('popstate'))
  }, path)
}

async function pick(scope, combobox, option) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  await scope.getByRole('option', { name: option, exact: true }).click()
}

/** The visible page: pages visited before stay mounted but hidden. */
const shown = (page, path) => page.locator(`[data-page="${path}"]`)

/** Vietnam's year and month `back` months before now. */
function monthBefore(back) {
  const d = new Date(Date.now() + 7 * 3600 * 1000)
  let y = d.getUTCFullYear()
  let m = d.getUTCMonth() + 1 - back
  while (m < 1) {
    m += 12
    y -= 1
  }
  return { y, m }
}

describe('dashboard, reports, period lock and commission rules', () => {
  let server
  let browser
  let light
  let dark
  let token
  let sale
  const ids = {}

  before(async () => {
    server = await startServer()
    await ok(apiCall(server, 'POST', '/auth/register', OWNER))
    token = (await ok(apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password }))).access_token
    ids.wh = (await ok(apiCall(server, 'POST', '/warehouses', { name: 'Kho Tổng' }, token))).data.id
    ids.cash = (await ok(apiCall(server, 'POST', '/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 1000000 }, token))).data.id
    ids.bank = (await ok(apiCall(server, 'POST', '/accounts', { name: 'Ngân hàng ACB', type: 'bank', opening_balance: 0 }, token))).data.id
    ids.customer = (await ok(apiCall(server, 'POST', '/customers', { name: 'Cô Ba tạp hoá' }, token))).data.id
    ids.expense = (await ok(apiCall(server, 'POST', '/expense-codes', { name: 'Tiền điện' }, token))).data.id
    const beer = (await ok(apiCall(server, 'POST', '/products', { name: 'Bia lon', unit: 'lon', default_price: 12000, min_stock: 50, track_lot_serial: true }, token))).data
    const water = (await ok(apiCall(server, 'POST', '/products', { name: 'Nước suối', unit: 'chai', default_price: 5000 }, token))).data
    ids.beer = beer
    ids.water = water
    const now = Math.floor(Date.now() / 1000)
    await ok(apiCall(server, 'POST', '/opening-stocks', { product_id: beer.id, warehouse_id: ids.wh, quantity: 30, unit_cost: 8000, lot_serial: 'LO-HAN', expires_at: now + 10 * DAY }, token))
    await ok(apiCall(server, 'POST', '/opening-stocks', { product_id: water.id, warehouse_id: ids.wh, quantity: 100, unit_cost: 3000 }, token))
    ids.rep = (await ok(apiCall(server, 'POST', '/employees', { full_name: 'Lê Hoa', username: 'lehoa', password: 'matkhau8', role: 'sales', kpi_target: 1000000 }, token))).data.id
    sale = (await ok(apiCall(server, 'POST', '/sales', {
      customer_id: ids.customer,
      employee_id: ids.rep,
      warehouse_id: ids.wh,
      items: [{ product_id: beer.id, unit: 'lon', quantity: 5, unit_price: 12000, lot_serial: 'LO-HAN', warehouse_id: ids.wh }],
    }, token))).data
    await ok(apiCall(server, 'POST', '/receipts', { receipt_type: 'customer', entity_id: ids.customer, account_id: ids.cash, amount: 60000, description: 'Cô Ba trả tiền' }, token))
    await ok(apiCall(server, 'POST', '/payments', { payment_type: 'expense', expense_code_id: ids.expense, account_id: ids.cash, amount: 20000, description: 'Tiền điện tháng này' }, token))

    browser = await launchBrowser()
    light = await openPage(browser, server, { colorScheme: 'light' })
    dark = await openPage(browser, server, { colorScheme: 'dark' })
    await signIn(light.page, server)
    await signIn(dark.page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the dashboard after a sale and a receipt', async () => {
    const { page, problems } = light
    const home = shown(page, '/')
    await home.getByRole('heading', { name: `Xin chào, ${OWNER.full_name}!`, level: 1 }).waitFor()
    await home.getByText(money(60000), { exact: true }).first().waitFor()
    const chart = home.getByRole('list', { name: 'Biểu đồ doanh thu' })
    const bars = chart.getByRole('listitem')
    assert.equal(await bars.count(), 7)
    const today = bars.last()
    assert.match(await today.getAttribute('aria-label'), /^(CN|T[2-7]): 60\.000\u00a0₫$/)
    assert.equal(await today.getAttribute('data-top'), 'true')
    await home.getByRole('listitem').filter({ hasText: 'Cô Ba tạp hoá' }).first().waitFor()
    const recent = home.getByRole('row').filter({ hasText: sale.order_no })
    await recent.getByRole('cell', { name: 'Cô Ba tạp hoá' }).waitFor()
    await home.getByRole('button', { name: 'Tạo đơn bán' }).waitFor()
    await shot(page, 'dashboard-light')
    assert.deepEqual(problems, [])
  })

  test('the cash book of one account, and the profit of the month with a sale and an expense', async () => {
    const { page, problems } = light
    await go(page, '/reports/cash-book')
    const book = shown(page, '/reports/cash-book')
    await book.getByRole('heading', { name: 'Sổ quỹ', level: 1 }).waitFor()
    await pick(book, 'Tài khoản', 'Quỹ tiền mặt')
    await book.getByRole('row').filter({ hasText: 'Cô Ba trả tiền' }).getByRole('cell', { name: 'Phiếu thu' }).waitFor()
    await book.getByRole('row').filter({ hasText: 'Tiền điện tháng này' }).getByRole('cell', { name: 'Phiếu chi' }).waitFor()
    const sums = await book.locator('dl[aria-label="Tổng"]').innerText()
    assert.match(sums, /Số dư đầu kỳ\s+1\.000\.000\s₫\s+Tổng thu:\s+60\.000\s₫\s+Tổng chi:\s+20\.000\s₫\s+Số dư cuối:\s+1\.040\.000\s₫/)
    // The other account moved nothing.
    await pick(book, 'Tài khoản', 'Ngân hàng ACB')
    await book.getByText('Chưa có dữ liệu').waitFor()
    await shot(page, 'cash-book-light')

    await go(page, '/reports/pnl')
    const pnl = shown(page, '/reports/pnl')
    await pnl.getByRole('heading', { name: 'Kết quả kinh doanh', level: 1 }).waitFor()
    const statement = pnl.locator('dl[aria-label="Kết quả kinh doanh"]')
    await statement.waitFor()
    const text = await statement.innerText()
    assert.match(text, /Doanh thu thuần\s+60\.000\s₫/)
    assert.match(text, /Giá vốn hàng bán\s+-40\.000\s₫/)
    assert.match(text, /Lợi nhuận gộp\s+20\.000\s₫/)
    assert.match(text, /Tổng chi phí\s+-20\.000\s₫/)
    assert.doesNotMatch(text, /Doanh thu bán hàng/)
    await pnl.getByText('Tiền điện', { exact: true }).waitFor()
    await shot(page, 'pnl-light')

    await go(page, '/reports/pnl-by-order')
    const orders = shown(page, '/reports/pnl-by-order')
    const row = orders.getByRole('row').filter({ hasText: sale.order_no })
    await row.getByRole('cell', { name: money(20000) }).waitFor()
    assert.deepEqual(problems, [])
  })

  test('the sales detail and the KPI reports after setting a tier', async () => {
    const { page, problems } = light
    await go(page, '/reports/sales-detail')
    const detail = shown(page, '/reports/sales-detail')
    const line = detail.getByRole('row').filter({ hasText: sale.order_no })
    await line.getByRole('cell', { name: '5 lon' }).waitFor()
    await line.getByRole('cell', { name: 'LO-HAN' }).waitFor()
    const figures = await detail.getByRole('group', { name: 'Tổng' }).innerText()
    assert.match(figures, /Doanh thu\s+60\.000\s₫\s+Giá vốn\s+40\.000\s₫\s+Lợi nhuận gộp\s+20\.000\s₫/)
    // At 1366 px the line's total, cost and profit stand whole inside the table's box, without scrolling.
    const wrap = await detail.locator('.tbl-wrap').boundingBox()
    for (const title of ['T.Tiền', 'Giá vốn', 'LN']) {
      const at = await detail.getByRole('columnheader').filter({ hasText: new RegExp(`^${title.replace('.', '\\.')}`) }).first().evaluate((th) => th.cellIndex)
      const cell = line.getByRole('cell').nth(at)
      const b = await cell.boundingBox()
      assert.ok(b && b.x + b.width <= wrap.x + wrap.width + 0.5, `${title} ends at ${b && b.x + b.width}, the table at ${wrap.x + wrap.width}`)
      assert.ok(await cell.evaluate((td) => td.scrollWidth <= td.clientWidth), `${title} is cut`)
    }
    await pick(detail, 'Khách hàng', 'Cô Ba tạp hoá')
    await line.waitFor()

    await go(page, '/kpi-tiers')
    const tiers = shown(page, '/kpi-tiers')
    await tiers.getByRole('button', { name: 'Thêm bậc' }).click()
    const dialog = page.getByRole('dialog', { name: 'Thêm bậc hoa hồng' })
    await pick(dialog, 'Nhân viên', 'Lê Hoa')
    await dialog.getByRole('textbox', { name: 'Doanh thu từ (VND)' }).fill('10000')
    await dialog.getByRole('textbox', { name: 'Hoa hồng (%)' }).fill('2,5')
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })
    const tier = tiers.getByRole('row').filter({ hasText: 'Lê Hoa' })
    await tier.getByRole('cell', { name: '10.000' }).waitFor()
    await tier.getByRole('cell', { name: '2,5%' }).waitFor()
    await tier.getByRole('cell', { name: 'Không giới hạn' }).waitFor()

    await go(page, '/reports/kpi')
    const kpi = shown(page, '/reports/kpi')
    const rep = kpi.getByRole('row').filter({ hasText: 'Lê Hoa' })
    await rep.getByRole('cell', { name: money(1000000) }).waitFor()
    await rep.getByRole('cell', { name: money(60000) }).waitFor()
    await rep.getByText('6%', { exact: true }).waitFor()
    await rep.getByText(`-${money(940000)}`, { exact: true }).waitFor()

    await go(page, '/reports/kpi-paid-only')
    const payout = shown(page, '/reports/kpi-paid-only')
    await payout.getByRole('heading', { level: 1 }).waitFor()
    await payout.locator('dl[aria-label="Tổng"]').getByText('Tổng hoa hồng phải trả').waitFor()
    assert.deepEqual(problems, [])
  })

  test('stock, low-stock and expiring-lot reports for a lot that expires soon', async () => {
    const { page, problems } = light
    await go(page, '/reports/inventory')
    const inv = shown(page, '/reports/inventory')
    const row = inv.getByRole('row').filter({ hasText: 'Bia lon' })
    await row.getByRole('cell', { name: '25', exact: true }).waitFor()
    await row.click()
    await page.waitForURL(/\/reports\/inventory-detail\?/)
    const detail = shown(page, '/reports/inventory-detail')
    await detail.getByRole('textbox', { name: 'Mã sản phẩm (tuỳ chọn)' }).and(detail.locator(`[value="${ids.beer.code}"]`)).waitFor()
    await detail.getByRole('row').filter({ hasText: sale.order_no }).getByText('XUẤT').waitFor()
    await detail.locator('dl[aria-label="Tổng"]').getByText('5 dòng', { exact: true }).waitFor()
    assert.equal(await detail.getByRole('row').filter({ hasText: 'Nước suối' }).count(), 0)

    await go(page, '/reports/low-stock')
    const low = shown(page, '/reports/low-stock')
    await low.getByText('1 sản phẩm cần nhập thêm hàng').waitFor()
    const short = low.getByRole('row').filter({ hasText: 'Bia lon' })
    await short.getByRole('cell', { name: '50 lon' }).waitFor()
    await short.getByRole('cell', { name: '25 lon', exact: true }).first().waitFor()

    await go(page, '/reports/expiring-lots')
    const lots = shown(page, '/reports/expiring-lots')
    const lot = lots.getByRole('row').filter({ hasText: 'LO-HAN' })
    await lot.getByRole('cell', { name: '25 lon' }).waitFor()
    assert.match(await lot.getByRole('cell').last().innerText(), /^(9|10) ngày$/)
    // Five days ahead, a lot ten days from expiry is no alert yet.
    const days = lots.getByRole('textbox', { name: 'Cảnh báo trước' })
    await days.fill('5')
    await lot.waitFor({ state: 'detached' })
    await lots.getByRole('button', { name: 'Xoá lọc' }).click()
    await lot.waitFor()
    assert.deepEqual(problems, [])
  })

  test('a month closed and reopened on the period-lock page; a document dated in a closed month is refused', async () => {
    const { page, problems } = light
    const { y, m } = monthBefore(2)
    await go(page, '/reports/period-lock')
    const lock = shown(page, '/reports/period-lock')
    await lock.getByRole('heading', { name: 'Khoá sổ', level: 1 }).waitFor()
    await pick(lock, 'Năm', String(y))
    await pick(lock, 'Tháng', `T${m}`)
    const closed = page.waitForResponse((r) => r.url().endsWith('/api/period-locks/lock'))
    await lock.getByRole('button', { name: 'Khoá sổ kỳ này' }).click()
    assert.equal((await closed).status(), 200)
    await lock.getByRole('button', { name: 'Đã khoá' }).waitFor()
    const tile = lock.getByRole('listitem', { name: `T${m}/${y}: Đã khoá sổ` })
    await tile.waitFor()
    await lock.getByRole('row').filter({ hasText: `T${m}/${y}` }).getByRole('cell', { name: OWNER.full_name }).waitFor()
    await shot(page, 'period-lock-light')

    const inMonth = Math.floor(Date.UTC(y, m - 1, 15) / 1000)
    const refused = await apiCall(server, 'POST', '/receipts', { receipt_date: inMonth, receipt_type: 'customer', entity_id: ids.customer, account_id: ids.cash, amount: 1000 }, token)
    assert.ok(refused.status >= 400 && refused.status < 500, `${refused.status} ${refused.text}`)
    assert.ok(typeof refused.json?.error === 'string' && refused.json.error.length > 0, refused.text)

    await tile.getByRole('button', { name: 'Mở khoá' }).click()
    const ask = page.getByRole('alertdialog')
    await ask.getByText(`Mở khoá sổ kỳ T${m}/${y}?`, { exact: false }).waitFor()
    const reopened = page.waitForResponse((r) => r.url().endsWith('/api/period-locks/unlock'))
    await ask.getByRole('button', { name: 'Mở khoá' }).click()
    assert.equal((await reopened).status(), 200)
    await lock.getByRole('listitem', { name: `T${m}/${y}: Chưa khoá` }).waitFor()
    await lock.getByRole('button', { name: 'Khoá sổ kỳ này' }).waitFor()
    await ok(apiCall(server, 'POST', '/receipts', { receipt_date: inMonth, receipt_type: 'customer', entity_id: ids.customer, account_id: ids.cash, amount: 1000 }, token))
    assert.deepEqual(problems, [])
  })

  test('a product commission rule edited to another product replaces the old one; the same product over the same period is refused and kept', async () => {
    const { page, problems } = light
    await go(page, '/product-commissions')
    const rules = shown(page, '/product-commissions')
    await rules.getByRole('button', { name: 'Thêm rule' }).click()
    let dialog = page.getByRole('dialog', { name: 'Thêm rule hoa hồng' })
    await pick(dialog, 'Sản phẩm', `${ids.beer.code} - Bia lon`)
    await dialog.getByRole('textbox', { name: 'Giá trị (%)' }).fill('2')
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })
    await rules.getByRole('row').filter({ hasText: 'Bia lon' }).getByRole('cell', { name: '2%' }).waitFor()

    await rules.getByRole('button', { name: `Sửa: ${ids.beer.code} Bia lon` }).click()
    dialog = page.getByRole('dialog', { name: 'Sửa hoa hồng sản phẩm' })
    await pick(dialog, 'Sản phẩm', `${ids.water.code} - Nước suối`)
    const replaced = page.waitForResponse((r) => r.url().includes('/api/product-commissions/') && r.request().method() === 'DELETE')
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await replaced).status(), 200)
    await dialog.waitFor({ state: 'detached' })
    await rules.getByRole('row').filter({ hasText: 'Nước suối' }).getByRole('cell', { name: '2%' }).waitFor()
    await rules.getByRole('row').filter({ hasText: 'Bia lon' }).waitFor({ state: 'detached' })
    const stored = (await ok(apiCall(server, 'GET', '/product-commissions', undefined, token))).data
    assert.deepEqual(stored.map((r) => [r.target_id, r.value]), [[ids.water.id, 2]])

    await rules.getByRole('button', { name: `Sửa: ${ids.water.code} Nước suối` }).click()
    dialog = page.getByRole('dialog', { name: 'Sửa hoa hồng sản phẩm' })
    await dialog.getByRole('textbox', { name: 'Giá trị (%)' }).fill('3')
    let deletes = 0
    page.on('request', (r) => {
      if (r.method() === 'DELETE' && r.url().includes('/api/product-commissions/')) deletes += 1
    })
    const refused = page.waitForResponse((r) => r.url().endsWith('/api/product-commissions') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await refused).status(), 409)
    const alert = dialog.getByRole('alert')
    await alert.getByText(/^Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của hàng này/).waitFor()
    await alert.getByText('Rule cũ chưa bị xoá và vẫn áp dụng. Muốn đổi giá trị cho cùng đối tượng trong cùng thời gian: hãy xoá rule cũ trước, rồi thêm rule mới.').waitFor()
    await shot(page, 'product-commissions-overlap-light')
    await dialog.getByRole('button', { name: 'Huỷ' }).click()
    assert.equal(deletes, 0)
    const kept = (await ok(apiCall(server, 'GET', '/product-commissions', undefined, token))).data
    assert.deepEqual(kept.map((r) => [r.target_id, r.value]), [[ids.water.id, 2]])
    assert.deepEqual(problems, [])
  })

  test('every page of the owner\'s picture, in light and dark', async () => {
    const pages = [
      ['/', null],
      ['/reports/cash-book', 'Sổ quỹ'],
      ['/lookup/cash', 'Sổ quỹ'],
      ['/reports/pnl', 'Kết quả kinh doanh'],
      ['/reports/pnl-by-order', 'KQKD theo đơn hàng'],
      ['/reports/sales-detail', 'Báo cáo đơn hàng chi tiết'],
      ['/reports/purchase-detail', 'Báo cáo nhập hàng chi tiết'],
      ['/reports/revenue-by-employee', 'Doanh thu theo nhân viên'],
      ['/reports/revenue-by-product-group', 'Doanh thu theo nhóm hàng'],
      ['/reports/sales-ranking', 'Bảng xếp hạng nhân viên'],
      ['/reports/kpi', 'KPI doanh số (theo đơn bán)'],
      ['/reports/kpi-paid-only', null],
      ['/reports/sales-dashboard', 'Dashboard Bán hàng'],
      ['/reports/vip', 'Phân tích VIP'],
      ['/reports/inventory', 'Báo cáo Nhập Xuất Tồn'],
      ['/reports/inventory-detail', 'Chi tiết nhập xuất tồn'],
      ['/reports/inventory-value', 'Nhập xuất tồn theo giá trị'],
      ['/reports/cogs-worksheet', 'Bảng tính giá vốn (chi tiết)'],
      ['/reports/negative-stock', 'Bút toán gây âm kho'],
      ['/reports/price-history', 'Lịch sử giá'],
      ['/reports/low-stock', 'Cảnh báo thiếu hàng'],
      ['/reports/expiring-lots', 'Cảnh báo lô sắp hết hạn'],
      ['/reports/period-lock', 'Khoá sổ'],
      ['/product-commissions', 'Hoa hồng sản phẩm'],
      ['/kpi-tiers', 'Hoa hồng theo bậc doanh thu'],
      ['/group-commissions', 'Hoa hồng theo nhóm sản phẩm'],
    ]
    for (const [tab, theme] of [[light, 'light'], [dark, 'dark']]) {
      const { page, problems } = tab
      for (const [path, title] of pages) {
        await go(page, path)
        const here = shown(page, path)
        await (title ? here.getByRole('heading', { name: title, level: 1 }) : here.getByRole('heading', { level: 1 })).waitFor()
        if (path === '/reports/cogs-worksheet') {
          await pick(here, 'Sản phẩm', `${ids.beer.code} — Bia lon`)
          await here.getByRole('button', { name: 'Lập bảng' }).click()
          await here.getByRole('row').filter({ hasText: 'Tồn đầu kỳ' }).first().waitFor()
        }
        await page.waitForLoadState('networkidle')
        const name = path === '/' ? 'dashboard' : path.slice(1).replace(/\//g, '-')
        await shot(page, `${name}-${theme}`)
      }
      assert.deepEqual(problems, [])
    }
  })
})
