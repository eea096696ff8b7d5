// Sale and purchase orders against the real server: a purchase with a lot,
// an expiry and a payment; a sale over two warehouses through the over-stock
// block, the credit limit and the expired lot; the warehouse confirmation and
// a quick receipt; printing, PDF, Word and workbook of one order; the lock on
// the purchase whose goods were sold; and a customer whose name is markup.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot, shotsDir } from './support/browser.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const ExcelJS = require('exceljs')
const JSZip = require('jszip')

const OWNER = { full_name: 'Lê Văn Chủ', username: 'chucuahang', password: 'matkhau9' }
const NASTY = '<img src=x onerror=alert(1)>'

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function openPageOf(page, server, path, heading) {
  await page.goto(`${server.url}${path}`)
  await page.getByRole('heading', { name: heading, level: 1 }).waitFor()
}

async function pick(scope, combobox, option) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  await scope.getByRole('option', { name: option }).first().click()
}

/** Bodies of the writes the page sends to one route, in order. */
function recordWrites(page, method, path) {
  const bodies = []
  page.on('request', (r) => {
    if (r.method() === method && new URL(r.url()).pathname === `/api${path}`) bodies.push(r.postDataJSON())
  })
  return bodies
}

/** window.print stays in the page; each call keeps the print holder's markup as it was then. */
async function stubPrint(page) {
  await page.evaluate(() => {
    window.__prints = []
    window.print = () => {
      const holder = document.getElementById('__mrv_print_root__')
      window.__prints.push({ html: holder?.innerHTML ?? '', imgs: holder?.querySelectorAll('img').length ?? -1, text: holder?.textContent ?? '' })
    }
  })
}

async function printed(page) {
  await page.waitForFunction(() => window.__prints && window.__prints.length > 0)
  return page.evaluate(() => window.__prints.shift())
}

async function download(page, click) {
  const pending = page.waitForEvent('download')
  await click()
  const file = await pending
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) }
}

describe('sale and purchase orders', () => {
  let server
  let browser
  let light
  let dark
  let token
  const wh = {}
  const prod = {}
  let supplier
  let customer
  let account
  let purchase // { id, no }
  let sale // { id, no }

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
    for (const name of ['Kho Tổng', 'Kho Phụ']) wh[name] = (await post('/warehouses', { name })).id
    prod.milk = await post('/products', { name: 'Sữa hộp', unit: 'hộp', default_price: 30000, track_lot_serial: true, has_expiry: true })
    prod.milk = prod.milk.product ?? prod.milk
    prod.biscuit = await post('/products', { name: 'Bánh quy', unit: 'gói', default_price: 12000 })
    prod.biscuit = prod.biscuit.product ?? prod.biscuit
    supplier = await post('/suppliers', { name: 'NCC Minh Phát' })
    customer = await post('/customers', { name: 'Chị Lan', credit_limit: 100000 })
    account = await post('/accounts', { name: 'Quỹ tiền mặt', type: 'cash', opening_balance: 10000000 })
    const put = await apiCall(server, 'PUT', '/settings', { company_name: 'Cửa hàng Bình An', company_phone: '0909 000 111' }, token)
    assert.equal(put.status, 200, put.text)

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

  test('a purchase with a lot, an expiry and a payment into an account', async () => {
    const { page, problems } = light
    await openPageOf(page, server, '/purchases', 'Mua hàng')
    await page.getByRole('button', { name: 'Tạo đơn mua' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn mua hàng' })
    await pick(drawer, 'Nhà cung cấp', /NCC Minh Phát/)
    await pick(drawer, 'Sản phẩm 1', /Sữa hộp/)
    await pick(drawer, 'Kho 1', 'Kho Tổng')
    await drawer.getByText('Chưa có giá mua trước — nhập tay').waitFor()
    await drawer.getByRole('textbox', { name: 'Số lượng 1' }).fill('20')
    await drawer.getByRole('textbox', { name: 'Đơn giá 1' }).fill('20.000')
    // The lot is required for a lot-tracked product, before any request.
    await drawer.getByRole('button', { name: 'Lưu đơn mua' }).click()
    await drawer.getByRole('alert').getByText('Hàng "Sữa hộp" quản lý theo lô — hãy chọn hoặc nhập số lô.').waitFor()
    await drawer.getByRole('textbox', { name: 'Lot/Serial 1' }).fill('LO-CU')
    await drawer.getByRole('textbox', { name: 'Hạn dùng 1' }).fill('01/01/2026')
    await drawer.getByRole('button', { name: 'Thêm dòng' }).click()
    await pick(drawer, 'Sản phẩm 2', /Bánh quy/)
    await pick(drawer, 'Kho 2', 'Kho Phụ')
    await drawer.getByRole('textbox', { name: 'Số lượng 2' }).fill('10')
    await drawer.getByRole('textbox', { name: 'Đơn giá 2' }).fill('8.000')
    await drawer.getByRole('button', { name: 'Thêm phí' }).click()
    await drawer.getByRole('textbox', { name: 'Số tiền phí 1' }).fill('15.000')
    await drawer.getByRole('button', { name: 'Trả tiền ngay' }).click()
    // The account must be chosen on purpose: nothing is preselected.
    await drawer.getByRole('button', { name: 'Lưu đơn mua' }).click()
    await drawer.getByText('Có thanh toán ngay thì phải chọn tài khoản (tiền mặt hay ngân hàng).').waitFor()
    await pick(drawer, 'TK chi: *', /Quỹ tiền mặt/)
    await drawer.getByText('Hệ thống sẽ tự tạo phiếu chi (PC-…) khi lưu đơn.').waitFor()
    await shot(page, 'purchases-form-light')
    const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/purchases' && r.request().method() === 'POST')
    await drawer.getByRole('button', { name: 'Lưu đơn mua' }).click()
    const res = await saved
    const answer = await res.json()
    assert.equal(res.status(), 200, JSON.stringify(answer))
    purchase = { id: answer.data.id, no: answer.data.order_no }
    await drawer.waitFor({ state: 'detached' })
    const stored = (await apiCall(server, 'GET', `/purchases/${purchase.id}`, undefined, token)).json.data
    assert.equal(stored.total, 20 * 20000 + 10 * 8000 + 15000)
    assert.equal(stored.paid, stored.total)
    assert.equal(stored.extra_fee_1, 15000)
    const milk = stored.items.find((i) => i.product_id === prod.milk.id)
    assert.equal(milk.lot_serial, 'LO-CU')
    assert.equal(milk.warehouse_id, wh['Kho Tổng'])
    assert.equal(stored.items.find((i) => i.product_id === prod.biscuit.id).warehouse_id, wh['Kho Phụ'])
    const lots = (await apiCall(server, 'GET', `/inventory/lots?product_id=${prod.milk.id}&warehouse_id=${wh['Kho Tổng']}`, undefined, token)).json.data
    assert.equal(lots.find((l) => l.lot_serial === 'LO-CU').expires_at, Date.UTC(2026, 0, 1) / 1000)
    const payments = (await apiCall(server, 'GET', `/payments?account_id=${account.id}&entity_id=${supplier.id}`, undefined, token)).json.data
    assert.deepEqual(payments.map((x) => x.amount), [stored.total])
    await page.getByRole('row').filter({ hasText: purchase.no }).waitFor()
    await shot(page, 'purchases-list-light')
    assert.deepEqual(problems, [])
  })

  test('a sale over two warehouses: over-stock block, credit limit with reason, then the expired lot', async () => {
    const { page, problems } = light
    const bodies = recordWrites(page, 'POST', '/sales')
    await openPageOf(page, server, '/sales', 'Bán hàng')
    await page.getByRole('button', { name: 'Tạo đơn bán' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    await pick(drawer, 'Khách hàng', /Chị Lan/)
    await pick(drawer, 'Sản phẩm 1', /Sữa hộp/)
    await pick(drawer, 'Kho 1', 'Kho Tổng')
    await drawer.getByText('Tồn 20 hộp', { exact: true }).waitFor()
    await drawer.getByRole('textbox', { name: 'Số lượng 1' }).fill('2')
    await drawer.getByRole('textbox', { name: 'Đơn giá 1' }).fill('30.000')
    await pick(drawer, 'Lot/Serial 1', /^\[HẾT HẠN\] LO-CU/)
    await drawer.getByText('Lô LO-CU đã hết hạn sử dụng (01/01/2026) — chỉ bán khi chắc chắn (VD bán thanh lý).').waitFor()
    await drawer.getByRole('button', { name: 'Thêm dòng' }).click()
    await pick(drawer, 'Sản phẩm 2', /Bánh quy/)
    await pick(drawer, 'Kho 2', 'Kho Phụ')
    await drawer.getByRole('textbox', { name: 'Số lượng 2' }).fill('50')
    await drawer.getByRole('textbox', { name: 'Đơn giá 2' }).fill('12.000')
    await drawer.getByText('Tồn 10 gói ⚠ vượt tồn', { exact: true }).waitFor()
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    await drawer.getByRole('alert').getByText(`Sản phẩm ${prod.biscuit.code} vượt tồn kho (còn 10 gói). Bật "Cho phép tồn kho âm" trong Cài đặt nếu muốn tạo.`).waitFor()
    assert.equal(bodies.length, 0)
    await drawer.getByRole('textbox', { name: 'Số lượng 2' }).fill('5')
    await shot(page, 'sales-form-light')

    const done = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/sales' && r.request().method() === 'POST' && r.status() === 200)
    await drawer.getByRole('button', { name: 'Lưu đơn hàng' }).click()
    // The server asks about the expired lot first, then about the credit limit.
    const question = page.getByRole('alertdialog')
    await question.getByText(/CẢNH BÁO — LÔ HẾT HẠN/).waitFor()
    await question.getByText(/Vẫn bán lô đã hết hạn\?/).waitFor()
    await question.getByRole('button', { name: 'Đồng ý' }).click()
    const reason = page.getByRole('dialog', { name: 'Vượt hạn mức nợ' })
    await reason.getByText(/hạn mức/).first().waitFor()
    await reason.getByRole('textbox').fill('Khách quen, hẹn trả cuối tuần')
    await reason.getByRole('button', { name: 'Vẫn lưu' }).click()
    const answer = await (await done).json()
    sale = { id: answer.data.id, no: answer.data.order_no }
    await drawer.waitFor({ state: 'detached' })
    assert.equal(bodies.length, 3)
    assert.deepEqual([bodies[0].confirm_over_limit, bodies[0].confirm_expired_lot], [undefined, undefined])
    assert.deepEqual(
      [bodies[2].confirm_over_limit, bodies[2].over_limit_reason, bodies[2].confirm_expired_lot],
      [true, 'Khách quen, hẹn trả cuối tuần', true],
    )
    assert.deepEqual(bodies[2].items.map((i) => [i.warehouse_id, i.lot_serial, i.quantity]), [
      [wh['Kho Tổng'], 'LO-CU', 2],
      [wh['Kho Phụ'], '', 5],
    ])
    const stored = (await apiCall(server, 'GET', `/sales/${sale.id}`, undefined, token)).json.data
    assert.equal(stored.total, 2 * 30000 + 5 * 12000)
    await page.getByRole('row').filter({ hasText: sale.no }).waitFor()
    await shot(page, 'sales-list-light')
    assert.deepEqual(problems, [])
  })

  test('the warehouse step is confirmed and a quick receipt is made from the view', async () => {
    const { page, problems } = light
    await page.getByRole('button', { name: `Xem chi tiết: ${sale.no}` }).click()
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.no}` })
    await view.getByText('Chưa xác nhận').waitFor()
    const confirmed = page.waitForResponse((r) => r.url().endsWith(`/api/sales/${sale.id}/confirm-warehouse`))
    await view.getByRole('button', { name: 'Xác nhận xuất kho' }).click()
    assert.equal((await confirmed).status(), 200)
    await view.getByText(/^Đã xác nhận lúc \d\d\/\d\d\/\d{4}$/).waitFor()
    await view.getByRole('button', { name: 'Huỷ xác nhận xuất' }).waitFor()
    await view.getByText('Chưa có phiếu thu').waitFor()
    await shot(page, 'sales-view-light')

    await view.getByRole('button', { name: 'Thu tiền', exact: true }).click()
    const dialog = page.getByRole('dialog', { name: 'Thu tiền' })
    assert.equal(await dialog.getByRole('textbox', { name: 'Diễn giải' }).inputValue(), `Thu tiền đơn ${sale.no}`)
    assert.equal(await dialog.getByRole('textbox', { name: 'Số tiền thu' }).inputValue(), '120.000')
    await dialog.getByRole('textbox', { name: 'Số tiền thu' }).fill('50.000')
    await pick(dialog, 'Tài khoản', 'Quỹ tiền mặt')
    const receipt = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/receipts' && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Lưu phiếu thu' }).click()
    const res = await receipt
    assert.equal(res.status(), 200, await res.text())
    assert.deepEqual(
      (({ receipt_type, entity_id, account_id, amount, sale_order_id }) => ({ receipt_type, entity_id, account_id, amount, sale_order_id }))(res.request().postDataJSON()),
      { receipt_type: 'customer', entity_id: customer.id, account_id: account.id, amount: 50000, sale_order_id: sale.id },
    )
    await view.waitFor({ state: 'detached' })
    const stored = (await apiCall(server, 'GET', `/sales/${sale.id}`, undefined, token)).json.data
    assert.equal(stored.paid, 50000)
    assert.ok(stored.warehouse_confirmed_at > 0)
    assert.deepEqual(problems, [])
  })

  test('the view prints the order into the holder', async () => {
    const { page, problems } = light
    await stubPrint(page)
    await page.getByRole('button', { name: `Xem chi tiết: ${sale.no}` }).click()
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.no}` })
    await view.getByRole('table').first().getByText('Sữa hộp').waitFor()
    await view.getByRole('button', { name: 'In phiếu' }).click()
    const p = await printed(page)
    for (const text of ['Phiếu bán hàng', sale.no, 'Chị Lan', 'Cửa hàng Bình An', 'ĐT: 0909 000 111', 'Sữa hộp', 'Bánh quy', 'TỔNG CỘNG', '120.000 ₫', 'Đã thanh toán', 'Còn phải thu', 'Một trăm hai mươi nghìn đồng.', 'Cảm ơn quý khách đã mua hàng!']) {
      assert.ok(p.text.includes(text), `printed page holds ${text}`)
    }
    // The holder stays on screen hidden; the print media shows only it.
    await page.emulateMedia({ media: 'print' })
    await shot(page, 'sales-print-holder-light')
    await page.emulateMedia({ media: 'screen' })
    assert.equal(await page.locator('#__mrv_print_root__').count() <= 1, true)
    assert.deepEqual(problems, [])
  })

  test('PDF, Word and workbook of one order are downloaded', async () => {
    const { page, problems } = light
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.no}` })
    const pdf = await download(page, () => view.getByRole('button', { name: 'PDF' }).click())
    assert.equal(pdf.name, `DonBan_${sale.no}.pdf`)
    mkdirSync(shotsDir, { recursive: true })
    const pdfPath = join(shotsDir, 'sales-order.pdf')
    writeFileSync(pdfPath, pdf.bytes)
    const info = execFileSync('pdfinfo', [pdfPath]).toString()
    assert.match(info, /Pages:\s+1\n/)
    assert.match(info, /Page size:\s+595\.28 x 841\.89 pts \(A4\)/)
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', pdfPath, join(shotsDir, 'sales-pdf-page')])
    assert.equal(await page.locator('[id^="__mrv_capture_"]').count(), 0, 'the capture box is gone')

    const word = await download(page, () => view.getByRole('button', { name: 'Word' }).click())
    assert.equal(word.name, `DonBan_${sale.no}.docx`)
    const xml = await (await JSZip.loadAsync(word.bytes)).file('word/document.xml').async('string')
    const texts = [...xml.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1])
    assert.equal(texts[0], 'PHIẾU BÁN HÀNG')
    assert.ok(texts.includes(sale.no))
    assert.ok(texts.includes('Chị Lan'))
    assert.ok(texts.includes('120.000'), 'the grand total in Vietnamese grouping')

    const xlsx = await download(page, () => view.getByRole('button', { name: 'Xuất Excel' }).click())
    assert.equal(xlsx.name, `DonBan_${sale.no}.xlsx`)
    const wb = new ExcelJS.Workbook()
    await wb.xlsx.load(xlsx.bytes)
    const cells = []
    wb.worksheets[0].eachRow((r) => cells.push(r.values.slice(1).map((v) => (v && typeof v === 'object' && 'richText' in v ? v.richText.map((x) => x.text).join('') : v))))
    const flat = cells.flat()
    assert.ok(flat.includes('PHIẾU BÁN HÀNG'))
    assert.ok(flat.includes(sale.no))
    const head = cells.findIndex((r) => r[0] === 'STT')
    assert.deepEqual(cells[head].slice(0, 9), ['STT', 'Mã SP', 'Tên sản phẩm', 'ĐVT', 'Số lượng', 'Đơn giá', '%CK', '%VAT', 'Thành tiền'])
    assert.deepEqual(cells[head + 1].slice(2, 6), ['Sữa hộp', 'hộp', 2, 30000])
    await view.getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('the purchase whose goods were sold keeps its sold line locked', async () => {
    const { page, problems } = light
    await openPageOf(page, server, '/purchases', 'Mua hàng')
    await page.getByRole('button', { name: `Sửa: ${purchase.no}` }).click()
    const edit = page.getByRole('dialog', { name: `Sửa đơn mua ${purchase.no}` })
    const panel = edit.getByRole('note', { name: 'Đơn này đã có hàng được xuất ra:' })
    // The sale took 2 of the milk lot and 5 biscuits: one reference per lot it drew from.
    await panel.getByRole('link', { name: sale.no }).first().waitFor()
    assert.equal(await panel.getByRole('link', { name: sale.no }).count(), 2)
    await edit.getByText('Đã xuất 2', { exact: true }).waitFor()
    await edit.getByText('Đã xuất 5', { exact: true }).waitFor()
    for (const name of ['Sản phẩm 1', 'Kho 1', 'ĐVT 1', 'Sản phẩm 2', 'Kho 2']) assert.equal(await edit.getByRole('combobox', { name, exact: true }).isDisabled(), true, name)
    assert.equal(await edit.getByRole('textbox', { name: 'Lot/Serial 1' }).isDisabled(), true)
    assert.equal(await edit.getByRole('button', { name: 'Xoá dòng 1' }).count(), 0)
    // A new line stays free.
    await edit.getByRole('button', { name: 'Thêm dòng' }).click()
    assert.equal(await edit.getByRole('combobox', { name: 'Sản phẩm 3', exact: true }).isDisabled(), false)
    await edit.getByRole('button', { name: 'Xoá dòng 3' }).waitFor()
    await edit.getByText('Phương pháp thuế của đơn:').waitFor()
    await shot(page, 'purchases-lock-light')
    await edit.getByRole('button', { name: 'Huỷ' }).click()
    await page.getByRole('button', { name: `Xem: ${purchase.no}` }).or(page.getByRole('button', { name: `Xem chi tiết: ${purchase.no}` })).first().click()
    const view = page.getByRole('dialog', { name: `Xem ${purchase.no}` })
    await view.getByText('LO-CU').waitFor()
    await shot(page, 'purchases-view-light')
    await stubPrint(page)
    await view.getByRole('button', { name: 'In phiếu' }).click()
    const p = await printed(page)
    for (const text of ['Phiếu mua hàng', purchase.no, 'NCC Minh Phát', 'Kho nhập', 'Phí ship', 'Còn phải trả']) assert.ok(p.text.includes(text), `printed purchase holds ${text}`)
    await view.getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('a customer named as markup stays text in the holder, the PDF and the Word file', async () => {
    const { page, problems } = light
    const c = await apiCall(server, 'POST', '/customers', { name: NASTY }, token)
    assert.equal(c.status, 200, c.text)
    const s = await apiCall(server, 'POST', '/sales', {
      customer_id: c.json.data.id,
      note: 'Ghi chú <b>đậm</b> & "trích"',
      items: [{ product_id: prod.biscuit.id, unit: 'gói', quantity: 1, unit_price: 12000, warehouse_id: wh['Kho Phụ'] }],
    }, token)
    assert.equal(s.status, 200, s.text)
    const no = s.json.data.order_no
    await page.evaluate(() => {
      window.__alerts = 0
      window.alert = () => {
        window.__alerts += 1
      }
      window.__imgs = 0
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && (n.tagName === 'IMG' || n.querySelector?.('img'))) window.__imgs += 1
      }).observe(document.body, { childList: true, subtree: true })
    })
    await page.evaluate((url) => window.history.pushState({}, '', url), `/sales?open=${encodeURIComponent(s.json.data.id)}`)
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate')))
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${no}` })
    await view.getByText(NASTY, { exact: true }).first().waitFor()
    // Chị Lan's receipt belongs to her order, not to this one.
    await view.getByText('Chưa có phiếu thu').waitFor()
    await stubPrint(page)
    await view.getByRole('button', { name: 'In phiếu' }).click()
    const p = await printed(page)
    assert.equal(p.imgs, 0)
    assert.ok(p.text.includes(NASTY))
    assert.ok(p.html.includes('&lt;img src=x onerror=alert(1)&gt;'))
    assert.ok(p.text.includes('Ghi chú <b>đậm</b> & "trích"'))

    const pdf = await download(page, () => view.getByRole('button', { name: 'PDF' }).click())
    writeFileSync(join(shotsDir, 'sales-markup.pdf'), pdf.bytes)
    assert.match(execFileSync('pdfinfo', [join(shotsDir, 'sales-markup.pdf')]).toString(), /Pages:\s+1\n/)
    const word = await download(page, () => view.getByRole('button', { name: 'Word' }).click())
    const xml = await (await JSZip.loadAsync(word.bytes)).file('word/document.xml').async('string')
    assert.ok(!xml.includes('<img'))
    assert.ok(xml.includes('&lt;img src=x onerror=alert(1)&gt;'))
    assert.equal(await page.evaluate(() => window.__imgs), 0, 'no image element entered the page')
    assert.equal(await page.evaluate(() => window.__alerts), 0)
    await view.getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('the pages in the dark theme, and the lookup page without write actions', async () => {
    const { page, problems } = dark
    await openPageOf(page, server, '/sales', 'Bán hàng')
    await page.getByRole('row').filter({ hasText: sale.no }).waitFor()
    await shot(page, 'sales-list-dark')
    await page.getByRole('button', { name: 'Tạo đơn bán' }).click()
    await page.getByRole('dialog', { name: 'Tạo đơn bán hàng' }).getByRole('combobox', { name: 'Sản phẩm 1' }).waitFor()
    await shot(page, 'sales-form-dark')
    await page.getByRole('dialog', { name: 'Tạo đơn bán hàng' }).getByRole('button', { name: 'Huỷ' }).click()
    await page.getByRole('button', { name: `Xem chi tiết: ${sale.no}` }).click()
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.no}` })
    await view.getByText('Sữa hộp').first().waitFor()
    await shot(page, 'sales-view-dark')
    await stubPrint(page)
    await view.getByRole('button', { name: 'In phiếu' }).click()
    await printed(page)
    await page.emulateMedia({ media: 'print' })
    await shot(page, 'sales-print-holder-dark')
    await page.emulateMedia({ media: 'screen' })
    await view.getByRole('button', { name: 'Đóng' }).first().click()

    await openPageOf(page, server, '/purchases', 'Mua hàng')
    await page.getByRole('row').filter({ hasText: purchase.no }).waitFor()
    await shot(page, 'purchases-list-dark')
    await page.getByRole('button', { name: 'Tạo đơn mua' }).click()
    await page.getByRole('dialog', { name: 'Tạo đơn mua hàng' }).getByRole('combobox', { name: 'Sản phẩm 1' }).waitFor()
    await shot(page, 'purchases-form-dark')
    await page.getByRole('dialog', { name: 'Tạo đơn mua hàng' }).getByRole('button', { name: 'Huỷ' }).click()
    await page.getByRole('row').filter({ hasText: purchase.no }).click()
    await page.getByRole('dialog', { name: `Xem ${purchase.no}` }).getByText('LO-CU').waitFor()
    await shot(page, 'purchases-view-dark')

    await openPageOf(page, server, '/lookup/sales', 'Tra cứu đơn bán')
    await page.getByRole('row').filter({ hasText: sale.no }).waitFor()
    assert.equal(await page.getByRole('button', { name: 'Tạo đơn bán' }).count(), 0)
    assert.equal(await page.getByRole('button', { name: `Sửa: ${sale.no}` }).count(), 0)
    assert.equal(await page.getByRole('button', { name: `Xoá: ${sale.no}` }).count(), 0)
    await page.getByRole('button', { name: `Xem chi tiết: ${sale.no}` }).click()
    const lookupView = page.getByRole('dialog', { name: `Chi tiết đơn ${sale.no}` })
    await lookupView.getByRole('button', { name: 'In phiếu' }).waitFor()
    assert.equal(await lookupView.getByRole('button', { name: 'Sửa' }).count(), 0)
    assert.deepEqual(problems, [])
  })
})
