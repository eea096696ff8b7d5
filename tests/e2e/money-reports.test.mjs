// The money pages and the debt reports against the real server: a receipt
// that settles an open sale order and shows in the debt report and the
// statement; a payment through its two confirmations; a receipt deleted
// through the overdraft question; an internal transfer, a netting and a debt
// adjustment; a deposit used by a later sale and refunded; a report whose
// right is taken away, and a failing report, both shown as load errors; and
// a report exported with its grand-total row. Orders come in through the API.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const ExcelJS = require('exceljs')

const OWNER = { full_name: 'Lê Thị Quỹ', username: 'chuquy', password: 'matkhau5' }
const CLERK = { full_name: 'Phan Văn Sổ', username: 'ketoan', password: 'matkhau6', email: 'ketoan@cuahang.vn', role: 'accountant' }

const PAGES = [
  ['/receipts', 'Phiếu thu'],
  ['/payments', 'Phiếu chi'],
  ['/internal-transfers', 'Chuyển tiền nội bộ'],
  ['/debt-netting', 'Đối trừ công nợ'],
  ['/debt-adjustments', 'Điều chỉnh công nợ'],
  ['/deposits', 'Đặt cọc'],
  ['/reports/customer-debt', 'Công nợ Khách hàng'],
  ['/reports/supplier-debt', 'Công nợ Nhà cung cấp'],
  ['/reports/customer-statement', 'Sao kê công nợ khách hàng'],
  ['/reports/supplier-statement', 'Sao kê công nợ nhà cung cấp'],
  ['/reports/customer-aging', 'Tuổi nợ khách hàng'],
  ['/reports/supplier-aging', 'Tuổi nợ nhà cung cấp'],
  ['/reports/inactive-customers', 'Khách hàng ít mua'],
]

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
  await scope.page().getByRole('option', { name: option, exact: true }).click()
}

const money = (n) => `${String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.')}\u00a0₫`

describe('money pages and debt reports', () => {
  let server
  let browser
  let light // the owner
  let dark // the owner's second screen, in the dark theme
  let clerk // an accountant whose report right is taken away
  let token
  const ids = {}
  const now = () => Math.floor(Date.now() / 1000)

  async function api(method, path, body) {
    const r = await apiCall(server, method, path, body, token)
    assert.ok(r.status === 200 || r.status === 201, `${method} ${path}: ${r.status} ${r.text}`)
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
    const product = await api('POST', '/products', { name: 'Giấy A4 Double', unit: 'ram', default_price: 80000 })
    ids.product = product.product?.id ?? product.id
    ids.customer = await api('POST', '/customers', { name: 'Cửa hàng Hoa Mai' })
    ids.supplier = await api('POST', '/suppliers', { name: 'Nhà máy Giấy Sài Gòn' })
    ids.cash = (await api('POST', '/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 1_000_000 })).id
    ids.bank = (await api('POST', '/accounts', { name: 'Ngân hàng VCB', type: 'bank', opening_balance: 5_000_000 })).id
    ids.wallet = (await api('POST', '/accounts', { name: 'Ví MoMo', type: 'ewallet', opening_balance: 0 })).id
    ids.acb = (await api('POST', '/accounts', { name: 'Ngân hàng ACB', type: 'bank', opening_balance: 2_000_000 })).id
    const bought = await api('POST', '/purchases', {
      order_date: now(), supplier_id: ids.supplier.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.product, unit: 'ram', quantity: 100, unit_price: 50000 }],
    })
    ids.purchase = bought
    const sold = await api('POST', '/sales', {
      order_date: now(), customer_id: ids.customer.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.product, unit: 'ram', quantity: 10, unit_price: 80000 }],
    })
    ids.sale = sold
    const hired = await apiCall(server, 'POST', '/employees', CLERK, token)
    assert.equal(hired.status, 200, hired.text)
    // A password set by the owner is temporary: the clerk sets an own one first.
    const first = await apiCall(server, 'POST', '/auth/login', { username: CLERK.username, password: CLERK.password })
    assert.equal(first.status, 200, first.text)
    const own = await apiCall(server, 'POST', '/auth/change-password', { old_password: CLERK.password, new_password: 'sokeToan7' }, first.json.access_token)
    assert.equal(own.status, 200, own.text)
    CLERK.password = 'sokeToan7'

    browser = await launchBrowser()
    light = await openPage(browser, server, { colorScheme: 'light' })
    dark = await openPage(browser, server, { colorScheme: 'dark' })
    clerk = await openPage(browser, server, { colorScheme: 'light' })
    await signIn(light.page, server, OWNER)
    await signIn(dark.page, server, OWNER)
    await signIn(clerk.page, server, CLERK)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('a receipt settles an open sale order and shows in the debt report and the statement', async () => {
    const { page, problems } = light
    await go(page, server, '/receipts', 'Phiếu thu')
    await page.getByRole('button', { name: 'Tạo phiếu thu' }).click()
    const dialog = page.getByRole('dialog', { name: 'Tạo phiếu thu' })
    await pick(dialog, 'Đối tượng', `${ids.customer.code} - Cửa hàng Hoa Mai`)
    await dialog.getByRole('status').getByText('Công nợ hiện tại 800.000 ₫').waitFor()
    const picker = dialog.getByRole('region', { name: 'Đơn còn nợ — tick để thêm dòng trả/thu nợ cho đơn' })
    await picker.getByText(ids.sale.order_no).click()
    assert.equal(await dialog.getByRole('textbox', { name: 'Số tiền 1' }).inputValue(), '800.000')
    await pick(dialog, 'Tài khoản', 'Quỹ tiền mặt')
    await shot(page, 'receipts-dialog-light')
    // At 1366 px, beside the open-order picker, every column of a line shows without sideways
    // scrolling and the chosen order reads whole, its amount left included.
    assert.ok(await dialog.locator('.line-grid').evaluate((el) => el.scrollWidth <= el.clientWidth), 'the voucher lines need sideways scrolling')
    const chosen = dialog.getByRole('combobox', { name: 'Đơn 1' }).locator('span').first()
    assert.match(await chosen.innerText(), /còn 800\.000/)
    assert.ok(await chosen.evaluate((el) => el.scrollWidth <= el.clientWidth), 'the chosen order is cut')
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/receipts') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    const answer = await saved
    assert.equal(answer.status(), 200, await answer.text())
    const receipt = (await answer.json()).data
    await dialog.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: receipt.receipt_no }).waitFor()
    const order = await api('GET', `/sales/${ids.sale.id}`)
    assert.equal(order.status, 'paid')
    assert.equal(order.remaining, 0)

    await go(page, server, '/reports/customer-debt', 'Công nợ Khách hàng')
    const row = page.getByRole('row').filter({ hasText: 'Cửa hàng Hoa Mai' })
    // The report draws its rows after its load: read them once they are there.
    await row.getByRole('cell').first().waitFor()
    const cells = await row.getByRole('cell').allInnerTexts()
    assert.deepEqual(cells.slice(4).map((c) => c.replace(/\s/g, ' ')), ['0 ₫', '800.000 ₫', '800.000 ₫', '0 ₫', '0 ₫'])
    await shot(page, 'customer-debt-light')

    await go(page, server, '/reports/customer-statement', 'Sao kê công nợ khách hàng')
    await page.getByRole('row').filter({ hasText: receipt.receipt_no }).waitFor()
    await page.getByRole('row').filter({ hasText: ids.sale.order_no }).first().waitFor()
    await page.getByText(`${ids.customer.code} — Cửa hàng Hoa Mai`).waitFor()
    assert.deepEqual(problems, [])
  })

  test('a payment goes through the overpay and then the overdraft question', async () => {
    const { page, problems } = light
    await go(page, server, '/payments', 'Phiếu chi')
    await page.getByRole('button', { name: 'Tạo phiếu chi' }).click()
    const dialog = page.getByRole('dialog', { name: 'Tạo phiếu chi' })
    await pick(dialog, 'Đối tượng', `${ids.supplier.code} - Nhà máy Giấy Sài Gòn`)
    await dialog.getByRole('status').getByText('Công nợ hiện tại 5.000.000 ₫').waitFor()
    // A bank account may go below zero after a question; the cash box never may.
    await pick(dialog, 'Tài khoản', 'Ngân hàng ACB')
    await dialog.getByRole('textbox', { name: 'Số tiền 1' }).fill('6000000')
    await dialog.getByText('Số tiền chi vượt công nợ hiện tại — phần dư sẽ ghi thành số dư trả trước cho NCC').waitFor()
    const sent = []
    page.on('request', (r) => {
      if (r.url().endsWith('/api/payments') && r.method() === 'POST') sent.push(r.postDataJSON())
    })
    await dialog.getByRole('button', { name: 'Lưu', exact: true }).click()
    const first = page.getByRole('alertdialog', { name: 'Xác nhận lưu phiếu' })
    await first.getByText(/Đang nợ NCC 5\.000\.000/).waitFor()
    await shot(page, 'payments-confirm-light')
    await first.getByRole('button', { name: 'Đồng ý' }).click()
    const second = page.getByRole('alertdialog', { name: 'Xác nhận lưu phiếu' })
    await second.getByText(/Ngân hàng ACB.*thấu chi/).waitFor()
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/payments') && r.request().method() === 'POST' && r.status() === 200)
    await second.getByRole('button', { name: 'Đồng ý' }).click()
    const payment = (await (await saved).json()).data
    await dialog.waitFor({ state: 'detached' })
    assert.equal(sent.length, 3)
    assert.deepEqual(sent.map((b) => [b.confirm_overpay ?? null, b.confirm_negative_balance ?? null]), [[null, null], [true, null], [true, true]])
    await page.getByRole('row').filter({ hasText: payment.payment_no }).waitFor()
    assert.deepEqual(problems, [])
  })

  test('deleting a receipt whose money moved on asks the overdraft question', async () => {
    const { page, problems } = light
    const receipt = await api('POST', '/receipts', {
      receipt_date: now(), receipt_type: 'other', account_id: ids.wallet, amount: 300000, description: 'Thu bán giấy vụn',
      lines: [{ line_kind: 'other', amount: 300000 }],
    })
    await api('POST', '/internal-transfers', { transfer_date: now(), from_account_id: ids.wallet, to_account_id: ids.bank, amount: 300000, description: 'Rút ví về ngân hàng' })
    await go(page, server, '/receipts', 'Phiếu thu')
    await page.getByRole('button', { name: `Xoá: ${receipt.receipt_no}` }).click()
    const ask = page.getByRole('alertdialog')
    await ask.getByText(`Xoá phiếu thu "${receipt.receipt_no}"?`).waitFor()
    const refused = page.waitForResponse((r) => r.url().includes(`/api/receipts/${receipt.id}`) && r.request().method() === 'DELETE')
    await ask.getByRole('button', { name: 'Đồng ý' }).click()
    assert.equal((await refused).status(), 409)
    const again = page.getByRole('alertdialog', { name: 'Xác nhận lưu phiếu' })
    await again.getByText(/Ví MoMo/).waitFor()
    const gone = page.waitForResponse((r) => r.url().includes(`/api/receipts/${receipt.id}?confirm_negative_balance=true`) && r.request().method() === 'DELETE')
    await again.getByRole('button', { name: 'Đồng ý' }).click()
    assert.equal((await gone).status(), 200)
    await page.getByRole('row').filter({ hasText: receipt.receipt_no }).waitFor({ state: 'detached' })
    assert.equal((await apiCall(server, 'GET', `/receipts/${receipt.id}`, undefined, token)).status, 404)
    assert.deepEqual(problems, [])
  })

  test('an internal transfer, a netting between a customer and a supplier, a debt adjustment', async () => {
    const { page, problems } = light
    const sale = await api('POST', '/sales', {
      order_date: now(), customer_id: ids.customer.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.product, unit: 'ram', quantity: 5, unit_price: 80000 }],
    })
    await api('POST', '/purchases', {
      order_date: now(), supplier_id: ids.supplier.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.product, unit: 'ram', quantity: 50, unit_price: 50000 }],
    })

    await go(page, server, '/internal-transfers', 'Chuyển tiền nội bộ')
    await page.getByRole('button', { name: 'Tạo phiếu chuyển tiền' }).click()
    const tr = page.getByRole('dialog', { name: 'Tạo phiếu chuyển tiền' })
    await tr.getByRole('button', { name: 'Lưu', exact: true }).click()
    await tr.getByText('Chọn tài khoản xuất').waitFor()
    await tr.getByText('Chọn tài khoản nhập').waitFor()
    await pick(tr, 'Tài khoản xuất', 'Ngân hàng VCB')
    await pick(tr, 'Tài khoản nhập', 'Quỹ tiền mặt')
    await tr.getByRole('textbox', { name: 'Số tiền' }).fill('4500000')
    await tr.getByLabel('Diễn giải').fill('Rút tiền về quỹ')
    const moved = page.waitForResponse((r) => r.url().endsWith('/api/internal-transfers') && r.request().method() === 'POST')
    await tr.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await moved).status(), 200)
    const transfer = (await (await moved).json()).data
    await tr.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: transfer.transfer_no }).getByRole('cell', { name: 'Quỹ tiền mặt' }).waitFor()
    await shot(page, 'internal-transfers-light')

    await go(page, server, '/debt-netting', 'Đối trừ công nợ')
    await page.getByRole('button', { name: 'Tạo phiếu đối trừ' }).click()
    const nd = page.getByRole('dialog', { name: 'Đối trừ công nợ' })
    await pick(nd, 'Khách hàng', `${ids.customer.code} - Cửa hàng Hoa Mai`)
    await pick(nd, 'Nhà cung cấp', `${ids.supplier.code} - Nhà máy Giấy Sài Gòn`)
    await nd.getByText('Đối trừ tối đa:').waitFor()
    await nd.locator('dd').filter({ hasText: '400.000' }).first().waitFor()
    const amount = nd.getByRole('textbox', { name: 'Số đối trừ' })
    await amount.fill('900000')
    await amount.blur()
    assert.equal(await amount.inputValue(), '400.000')
    await shot(page, 'debt-netting-dialog-light')
    const netted = page.waitForResponse((r) => r.url().endsWith('/api/debt-nettings') && r.request().method() === 'POST')
    await nd.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await netted).status(), 200, await (await netted).text())
    const netting = (await (await netted).json()).data
    await nd.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: netting.netting_no }).waitFor()
    assert.equal((await api('GET', `/sales/${sale.id}`)).status, 'paid')

    await go(page, server, '/debt-adjustments', 'Điều chỉnh công nợ')
    await page.getByRole('button', { name: 'Điều chỉnh công nợ' }).click()
    const ad = page.getByRole('dialog', { name: 'Phiếu điều chỉnh công nợ' })
    await pick(ad, 'Khách hàng', `${ids.customer.code} - Cửa hàng Hoa Mai`)
    await ad.getByRole('textbox', { name: 'Số tiền điều chỉnh' }).fill('120000')
    await ad.getByRole('textbox', { name: 'Lý do' }).fill('   ')
    await ad.getByRole('button', { name: 'Lưu', exact: true }).click()
    await ad.getByText('Vui lòng nhập lý do').waitFor()
    await ad.getByRole('textbox', { name: 'Lý do' }).fill('Phí vận chuyển bỏ sót')
    const adjusted = page.waitForResponse((r) => r.url().endsWith('/api/debt-nettings') && r.request().method() === 'POST')
    await ad.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await adjusted).status(), 200, await (await adjusted).text())
    const adjustment = (await (await adjusted).json()).data
    await ad.waitFor({ state: 'detached' })
    await page.getByRole('row').filter({ hasText: adjustment.netting_no }).getByText('Tăng 120.000 ₫').waitFor()
    const debt = await api('GET', `/reports/customer-debt?entity_id=${ids.customer.id}`)
    assert.equal(debt[0].closing_balance, 120000)
    assert.deepEqual(problems, [])
  })

  test('a deposit is used by a later sale and the rest is refunded', async () => {
    const { page, problems } = light
    await go(page, server, '/deposits', 'Đặt cọc')
    await page.getByRole('button', { name: 'Tạo phiếu cọc' }).click()
    const form = page.getByRole('dialog', { name: 'Tạo phiếu cọc' })
    await pick(form, 'Khách hàng', `${ids.customer.code} - Cửa hàng Hoa Mai`)
    await form.getByRole('textbox', { name: 'Số tiền cọc' }).fill('1000000')
    await pick(form, 'Tài khoản nhận/chi', 'Ngân hàng VCB')
    await pick(form, 'Hàng hoá 1', `${(await api('GET', `/products/${ids.product}`)).product.code} - Giấy A4 Double`)
    await form.getByRole('textbox', { name: 'SL cọc 1' }).fill('5')
    await form.getByRole('textbox', { name: 'Giá thoả thuận 1' }).fill('75000')
    await form.getByText('375.000 ₫').waitFor()
    await shot(page, 'deposits-form-light')
    const made = page.waitForResponse((r) => r.url().endsWith('/api/deposits') && r.request().method() === 'POST')
    await form.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await made).status(), 200, await (await made).text())
    const deposit = (await (await made).json()).data
    await form.waitFor({ state: 'detached' })

    const sale = await api('POST', '/sales', {
      order_date: now(), customer_id: ids.customer.id, warehouse_id: ids.wh,
      items: [{ product_id: ids.product, unit: 'ram', quantity: 3, unit_price: 75000 }],
    })
    assert.ok(sale.deposit_applied > 0, JSON.stringify(sale))

    await page.reload()
    await page.getByRole('button', { name: `Xem chi tiết: ${deposit.deposit_no}` }).click()
    const detail = page.getByRole('dialog', { name: `Hợp đồng cọc ${deposit.deposit_no}` })
    await detail.getByText('Đơn bán đã trừ cọc').waitFor()
    await detail.getByText(sale.order_no).waitFor()
    const left = 1_000_000 - sale.deposit_applied
    await detail.getByText(money(left), { exact: true }).first().waitFor()
    await shot(page, 'deposits-detail-light')
    await detail.getByRole('button', { name: 'Hoàn cọc' }).click()
    const refund = page.getByRole('dialog', { name: 'Hoàn tiền cọc' })
    assert.equal(await refund.getByRole('textbox', { name: 'Số tiền hoàn' }).inputValue(), money(left).replace('\u00a0₫', ''))
    const refunded = page.waitForResponse((r) => r.url().endsWith(`/api/deposits/${deposit.id}/refund`))
    await refund.getByRole('button', { name: 'Hoàn cọc' }).click()
    assert.equal((await refunded).status(), 200, await (await refunded).text())
    await refund.waitFor({ state: 'detached' })
    await detail.getByText('Phiếu hoàn cọc').waitFor()
    await detail.getByText('Đã dùng hết').or(detail.getByText('Đã hoàn')).first().waitFor()
    assert.equal(await detail.getByRole('button', { name: 'Hoàn cọc' }).count(), 0)
    await detail.getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('a refused or failing report shows the server text, never an empty table', async () => {
    const { page, problems } = clerk
    await go(page, server, '/reports/customer-debt', 'Công nợ Khách hàng')
    await page.getByRole('row').filter({ hasText: 'Cửa hàng Hoa Mai' }).waitFor()
    const revoked = await apiCall(server, 'PUT', '/permissions', { entries: [{ role: 'accountant', feature: 'reports.read', can_view: false }] }, token)
    assert.equal(revoked.status, 200, revoked.text)
    // Any reload of the report asks again: here a new start day.
    const start = page.getByLabel('Từ ngày')
    await start.fill('01/01/2020')
    await start.press('Enter')
    const alert = page.getByRole('alert')
    await alert.getByText('Lỗi tải dữ liệu').waitFor()
    await alert.getByText("Vai trò 'accountant' không có quyền xem 'Báo cáo bán hàng'. Liên hệ admin để được cấp.").waitFor()
    assert.equal(await page.getByText('Chưa có dữ liệu').count(), 0)
    await shot(page, 'report-refused-light')
    const back = await apiCall(server, 'PUT', '/permissions', { entries: [{ role: 'accountant', feature: 'reports.read', can_view: true }] }, token)
    assert.equal(back.status, 200, back.text)
    await alert.getByRole('button', { name: 'Thử lại' }).click()
    await page.getByRole('row').filter({ hasText: 'Cửa hàng Hoa Mai' }).waitFor()

    await page.route('**/api/reports/customer-debt**', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'Máy chủ đang bận, thử lại sau' }) }),
    )
    await page.getByRole('button', { name: 'Xoá lọc' }).click()
    await page.getByRole('alert').getByText('Máy chủ đang bận, thử lại sau').waitFor()
    assert.equal(await page.getByText('Chưa có dữ liệu').count(), 0)
    await page.unroute('**/api/reports/customer-debt**')
    await page.getByRole('alert').getByRole('button', { name: 'Thử lại' }).click()
    await page.getByRole('row').filter({ hasText: 'Cửa hàng Hoa Mai' }).waitFor()
    assert.deepEqual(problems, [])
  })

  test('an exported report ends with its grand-total row', async () => {
    const { page, problems } = light
    await api('POST', '/customers', { name: 'Tạp hoá Bình An', opening_balance: 250000 })
    await go(page, server, '/reports/customer-debt', 'Công nợ Khách hàng')
    await page.getByRole('row').filter({ hasText: 'Tạp hoá Bình An' }).waitFor()
    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: 'Xuất Excel' }).click()
    const file = await download
    assert.match(file.suggestedFilename(), /^bao-cao-cong-no-khach_\d{8}\.xlsx$/)
    const wb = new ExcelJS.Workbook()
    await wb.xlsx.load(readFileSync(await file.path()))
    const rows = []
    wb.worksheets[0].eachRow((r) => rows.push(r.values.slice(1)))
    const head = rows.findIndex((r) => r[0] === 'Mã KH')
    assert.deepEqual(rows[head], ['Mã KH', 'Tên khách hàng', 'Nhóm', 'NV Sales', 'Dư đầu', 'Phát sinh Nợ', 'Phát sinh Có', 'Đối trừ', 'Dư cuối'])
    const body = rows.slice(head + 1)
    const total = body.find((r) => r[0] === 'Tổng cộng')
    assert.ok(total, JSON.stringify(body))
    const parties = body.filter((r) => r[0] !== 'Tổng cộng')
    assert.equal(parties.length, 2)
    const closing = parties.reduce((s, r) => s + (Number(r[8]) || 0), 0)
    assert.equal(total[8], closing)
    assert.equal(total[8], 120000 + 250000)
    assert.deepEqual(problems, [])
  })

  test('every page of the money side, light and dark', async () => {
    for (const [side, name] of [[light, 'light'], [dark, 'dark']]) {
      for (const [path, heading] of PAGES) {
        await go(side.page, server, path, heading)
        await side.page.waitForLoadState('networkidle')
        await shot(side.page, `money-${path.replace(/^\//, '').replace(/\//g, '-')}-${name}`)
      }
      assert.deepEqual(side.problems, [])
    }
  })
})
