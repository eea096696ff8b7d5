// Figures that must stay true while pages are kept alive and documents are
// printed: the dashboard after a sale written elsewhere, the printed sale
// order after a return (page, Word file and debt report agree), and the
// connection card of a server that listens on another port than 44000.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const JSZip = require('jszip')

const OWNER = { full_name: 'Trần Thu Hà', username: 'thuha', password: 'matkhau5' }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

/** Moves to another page through the menu: no reload, the page host keeps the pages. */
async function viaMenu(page, group, entry, heading) {
  const menu = page.getByRole('navigation', { name: 'Menu chính' })
  if (group) {
    const link = menu.getByRole('link', { name: entry, exact: true })
    if (!(await link.isVisible())) await menu.getByRole('button', { name: group, exact: true }).click()
  }
  await menu.getByRole('link', { name: entry, exact: true }).click()
  await page.getByRole('heading', { name: heading, level: 1 }).waitFor()
}

async function stubPrint(page) {
  await page.evaluate(() => {
    window.__prints = []
    window.print = () => {
      const holder = document.getElementById('__mrv_print_root__')
      window.__prints.push(holder?.innerHTML ?? '')
    }
  })
}

/** The label/value rows of the printed page's sums and debt box. */
async function printedSums(page) {
  await page.waitForFunction(() => window.__prints && window.__prints.length > 0)
  return page.evaluate(() => {
    const div = document.createElement('div')
    div.innerHTML = window.__prints.shift()
    const rows = (sel) => Array.from(div.querySelectorAll(sel)).map((tr) => Array.from(tr.children).map((c) => c.textContent))
    return { sums: rows('.sum-right table.sums tr'), debt: rows('.debt tr') }
  })
}

describe('figures that stay current', () => {
  let server
  let browser
  let tab
  let token
  const ids = {}
  const now = () => Math.floor(Date.now() / 1000)

  async function api(method, path, body) {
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
    ids.wh = (await api('POST', '/warehouses', { name: 'Kho Chính' })).id
    const tea = await api('POST', '/products', { name: 'Trà Ô Long', unit: 'hộp', default_price: 610000 })
    ids.tea = tea.product?.id ?? tea.id
    const cup = await api('POST', '/products', { name: 'Chén sứ', unit: 'cái', default_price: 125000 })
    ids.cup = cup.product?.id ?? cup.id
    ids.customer = (await api('POST', '/customers', { name: 'Anh Khoa' })).id
    ids.returning = (await api('POST', '/customers', { name: 'Chị Mai' })).id
    ids.supplier = (await api('POST', '/suppliers', { name: 'NCC Thái Nguyên' })).id
    ids.cash = (await api('POST', '/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 0 })).id
    await api('POST', '/purchases', {
      order_date: now(), supplier_id: ids.supplier, warehouse_id: ids.wh,
      items: [
        { product_id: ids.tea, unit: 'hộp', quantity: 20, unit_price: 400000 },
        { product_id: ids.cup, unit: 'cái', quantity: 20, unit_price: 60000 },
      ],
    })
    browser = await launchBrowser()
    tab = await openPage(browser, server, { viewport: { width: 1366, height: 768 } })
    await signIn(tab.page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the dashboard shows a new sale without a reload', async () => {
    const { page, problems } = tab
    await page.getByRole('heading', { name: `Xin chào, ${OWNER.full_name}!` }).waitFor()
    const hero = page.locator('section').filter({ hasText: 'Doanh thu hôm nay' })
    await hero.getByText('0\u00a0₫', { exact: true }).waitFor()
    // Marks this load of the page: a reload would lose it.
    await page.evaluate(() => (window.__sameLoad = true))

    await viaMenu(page, 'Bán hàng', 'Bán hàng', 'Bán hàng')
    const sale = await api('POST', '/sales', {
      order_date: now(), customer_id: ids.customer, warehouse_id: ids.wh,
      items: [{ product_id: ids.tea, unit: 'hộp', quantity: 1, unit_price: 610000 }],
    })
    await viaMenu(page, null, 'Tổng quan', `Xin chào, ${OWNER.full_name}!`)
    await hero.getByText('610.000\u00a0₫', { exact: true }).waitFor()
    await page.getByRole('row').filter({ hasText: sale.order_no }).waitFor()
    const card = page.getByRole('listitem').filter({ hasText: 'Công nợ phải thu' })
    await card.getByText('610.000\u00a0₫', { exact: true }).waitFor()
    assert.equal(await page.evaluate(() => window.__sameLoad), true, 'the page was not reloaded')
    await shot(page, 'dashboard-after-sale')
    assert.deepEqual(problems, [])
  })

  test('a dashboard whose figures failed to load says so and reads them again, never showing 0', async () => {
    const { page, problems } = tab
    await page.route('**/api/dashboard/stats', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'Lỗi máy chủ nội bộ' }) }),
    )
    await page.reload()
    await page.getByRole('heading', { name: `Xin chào, ${OWNER.full_name}!` }).waitFor()
    const card = page.getByRole('listitem').filter({ hasText: 'Công nợ phải thu' })
    await card.getByText('Không tải được số liệu', { exact: true }).waitFor()
    const hero = page.locator('section').filter({ hasText: 'Doanh thu hôm nay' })
    await hero.getByText('Không tải được số liệu', { exact: true }).waitFor()
    assert.equal(await page.getByText(/^0\u00a0₫$/).count(), 0)
    assert.equal(await card.getByText(/₫/).count(), 0)
    assert.equal(await page.getByRole('list', { name: 'Biểu đồ doanh thu' }).count(), 0)
    await shot(page, 'dashboard-figures-failed')

    await page.unroute('**/api/dashboard/stats')
    await card.getByRole('button', { name: 'Thử lại' }).click()
    await card.getByText('610.000\u00a0₫', { exact: true }).waitFor()
    await hero.getByText('610.000\u00a0₫', { exact: true }).waitFor()
    assert.equal(await page.getByText('Không tải được số liệu').count(), 0)
    assert.deepEqual(problems, [])
  })

  test('the printed order after a return adds up, and agrees with its Word file and the debt report', async () => {
    const { page, problems } = tab
    // 2 × 610,000 + 1 × 125,000 paid in full; then the cup comes back.
    const sale = await api('POST', '/sales', {
      order_date: now(), customer_id: ids.returning, warehouse_id: ids.wh, paid: 1345000, payment_account_id: ids.cash,
      items: [
        { product_id: ids.tea, unit: 'hộp', quantity: 2, unit_price: 610000 },
        { product_id: ids.cup, unit: 'cái', quantity: 1, unit_price: 125000 },
      ],
    })
    await api('POST', '/sale-returns', {
      return_date: now(), sale_order_id: sale.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.cup, unit: 'cái', quantity: 1, unit_price: 125000 }],
    })
    const report = await api('GET', `/reports/customer-debt?entity_id=${ids.returning}`)
    // Paid beyond what the order is now worth: the customer's credit.
    assert.equal(report[0].closing_balance, -125000)

    await viaMenu(page, 'Bán hàng', 'Bán hàng', 'Bán hàng')
    await stubPrint(page)
    await page.getByRole('button', { name: `Xem chi tiết: ${sale.order_no}` }).click()
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.order_no}` })
    await view.getByText('Trừ hàng trả lại:').waitFor()
    await view.getByRole('button', { name: 'In phiếu' }).click()
    const { sums, debt } = await printedSums(page)
    assert.deepEqual(sums, [
      ['Tổng tiền hàng', '1.345.000'],
      ['Trừ hàng trả lại', '− 125.000'],
      ['TỔNG CỘNG', '1.220.000 ₫'],
      ['Đã thanh toán', '1.345.000'],
      ['Trả thừa — tiền dư của khách', '125.000'],
      ['Còn phải thu', '0'],
    ])
    // The order leaves the customer a credit of 125,000, as the debt report says.
    assert.deepEqual(debt, [
      ['Nợ trước phiếu này', '0'],
      ['Phát sinh phiếu này', '-125.000'],
      ['Tổng nợ hiện tại', '-125.000 ₫'],
    ])

    const pending = page.waitForEvent('download')
    await view.getByRole('button', { name: 'Word' }).click()
    const file = await pending
    const xml = await (await JSZip.loadAsync(readFileSync(await file.path()))).file('word/document.xml').async('string')
    const text = xml.replace(/<[^>]+>/g, '')
    for (const part of ['Trừ hàng trả lại', '125.000', 'TỔNG CỘNG', '1.220.000', '1.345.000', 'Trả thừa — tiền dư của khách', 'Tổng nợ hiện tại', '-125.000']) {
      assert.ok(text.includes(part), `the Word file holds ${part}`)
    }
    await shot(page, 'sale-view-after-return')
    await view.getByRole('button', { name: 'Đóng', exact: true }).last().click()
    await view.waitFor({ state: 'detached' })
    assert.deepEqual(problems, [])
  })

  test('the connection card names the port the server listens on', async () => {
    const { page, problems } = tab
    assert.notEqual(server.port, 44000)
    const answer = await apiCall(server, 'GET', '/system/local-ip', undefined, token)
    assert.equal(answer.status, 200, answer.text)
    assert.equal(answer.json.port, server.port)
    await page.locator('aside').getByRole('link', { name: 'Cài đặt', exact: true }).click()
    await page.getByRole('heading', { name: 'Cài đặt', level: 1 }).waitFor()
    const lan = page.getByLabel('Truy cập cho nhân viên (LAN)', { exact: true })
    await lan.getByText(`http://${answer.json.local_ip}:${server.port}`, { exact: true }).waitFor()
    const port = page.locator('dl div').filter({ hasText: 'Cổng' })
    await port.getByText(String(server.port), { exact: true }).waitFor()
    assert.equal(await page.getByText('44000').count(), 0)
    assert.deepEqual(problems, [])
  })
})
