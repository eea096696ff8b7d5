// The stock transfers page against the real server: a lot moved under the
// stock hint, the lock of a transfer whose goods moved on, an edit refused
// because another screen saved first, and a renamed number that is exported
// to a workbook and deleted. Stock comes in through opening stock by the API.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, repoRoot, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const ExcelJS = require('exceljs')

const OWNER = { full_name: 'Đỗ Thị Kho', username: 'chukho', password: 'matkhau3' }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

async function openTransfers(page) {
  const nav = page.getByRole('navigation', { name: 'Menu chính' })
  const group = nav.getByRole('button', { name: 'Kho' })
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click()
  await nav.getByRole('link', { name: 'Điều chuyển kho', exact: true }).click()
  await page.getByRole('heading', { name: 'Điều chuyển kho', level: 1 }).waitFor()
}

async function pick(scope, combobox, option) {
  await scope.getByRole('combobox', { name: combobox, exact: true }).click()
  await scope.getByRole('option', { name: option }).click()
}

describe('stock transfers page', () => {
  let server
  let browser
  let light // the owner's main tab
  let dark // a second screen of the same owner
  let token
  const wh = {}
  let product
  let first // { id, no }
  let second

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    const login = await apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password })
    assert.equal(login.status, 200, login.text)
    token = login.json.access_token
    for (const name of ['Kho Tổng', 'Kho Quận 1', 'Kho Quận 7']) {
      const w = await apiCall(server, 'POST', '/warehouses', { name }, token)
      assert.equal(w.status, 200, w.text)
      wh[name] = w.json.data.id
    }
    const p = await apiCall(server, 'POST', '/products', {
      name: 'Sữa hộp Mộc Châu',
      unit: 'hộp',
      default_price: 12000,
      track_lot_serial: true,
      units: [{ unit_name: 'Thùng', conversion_factor: 12 }],
    }, token)
    assert.equal(p.status, 200, p.text)
    product = p.json.data
    const opening = await apiCall(server, 'POST', '/opening-stocks', {
      product_id: product.id,
      warehouse_id: wh['Kho Tổng'],
      quantity: 30,
      unit_cost: 9000,
      lot_serial: 'LO-2401',
    }, token)
    assert.equal(opening.status, 200, opening.text)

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

  test('a transfer with a lot, under the stock hint, is listed and opened by its link', async () => {
    const { page, problems } = light
    await openTransfers(page)
    await page.getByRole('button', { name: 'Tạo phiếu chuyển' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await pick(drawer, 'Sản phẩm 1', `${product.code} - Sữa hộp Mộc Châu`)
    await pick(drawer, 'Kho xuất 1', 'Kho Tổng')
    await pick(drawer, 'Kho nhập 1', 'Kho Quận 1')
    await drawer.getByText('Tồn 30 hộp', { exact: true }).waitFor()
    await pick(drawer, 'ĐVT 1', 'Thùng')
    await drawer.getByText('Tồn 2 Thùng 6 hộp', { exact: true }).waitFor()
    const qty = drawer.getByRole('textbox', { name: 'Số lượng 1' })
    await qty.fill('3')
    await drawer.getByText('Tồn 2 Thùng 6 hộp ⚠ vượt tồn', { exact: true }).waitFor()
    await qty.fill('2')
    await drawer.getByText('Tồn 2 Thùng 6 hộp', { exact: true }).waitFor()
    // A lot-tracked line is refused without its lot, before any request.
    await drawer.getByRole('button', { name: 'Lưu', exact: true }).click()
    await drawer.getByRole('alert').getByText('Hàng "Sữa hộp Mộc Châu" quản lý theo lô — hãy chọn hoặc nhập số lô.').waitFor()
    await pick(drawer, 'Lot/Serial 1', 'LO-2401 — Tồn 2 Thùng 6 hộp')
    await shot(page, 'transfers-drawer-light')
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/stock-transfers') && r.request().method() === 'POST')
    await drawer.getByRole('button', { name: 'Lưu', exact: true }).click()
    const answer = await (await saved).json()
    assert.equal((await saved).status(), 200)
    first = { id: answer.data.id, no: answer.data.transfer_no }
    assert.deepEqual(
      answer.data.items.map((i) => [i.unit, i.quantity, i.lot_serial, i.from_warehouse_id, i.to_warehouse_id]),
      [['Thùng', 2, 'LO-2401', wh['Kho Tổng'], wh['Kho Quận 1']]],
    )
    await drawer.waitFor({ state: 'detached' })
    const row = page.getByRole('row').filter({ hasText: first.no })
    await row.getByRole('cell', { name: 'Kho Quận 1' }).waitFor()
    await shot(page, 'transfers-list-light')

    await page.goto(`${server.url}/transfers?open=${encodeURIComponent(first.id)}`)
    const view = page.getByRole('dialog', { name: `Số phiếu ${first.no}` })
    await view.getByRole('combobox', { name: 'Lot/Serial 1' }).getByText('LO-2401', { exact: false }).waitFor()
    assert.equal(new URL(page.url()).search, '')
    await view.getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('a second transfer out of its destination locks the first one', async () => {
    const { page, problems } = light
    await page.getByRole('button', { name: 'Tạo phiếu chuyển' }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await pick(drawer, 'Sản phẩm 1', `${product.code} - Sữa hộp Mộc Châu`)
    await pick(drawer, 'Kho xuất 1', 'Kho Quận 1')
    await pick(drawer, 'Kho nhập 1', 'Kho Quận 7')
    await drawer.getByText('Tồn 24 hộp', { exact: true }).waitFor()
    await drawer.getByRole('textbox', { name: 'Số lượng 1' }).fill('10')
    await pick(drawer, 'Lot/Serial 1', 'LO-2401 — Tồn 24 hộp')
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/stock-transfers') && r.request().method() === 'POST')
    await drawer.getByRole('button', { name: 'Lưu', exact: true }).click()
    const answer = await (await saved).json()
    second = { id: answer.data.id, no: answer.data.transfer_no }
    await drawer.waitFor({ state: 'detached' })

    await page.getByRole('button', { name: `Sửa: ${first.no}` }).click()
    const edit = page.getByRole('dialog', { name: `Sửa phiếu điều chuyển ${first.no}` })
    const panel = edit.getByRole('note', { name: 'Đơn này đã có hàng được xuất ra:' })
    await panel.getByRole('link', { name: second.no }).waitFor()
    await edit.getByText('Đã xuất 0,834').waitFor()
    for (const name of ['Sản phẩm 1', 'ĐVT 1', 'Kho xuất 1', 'Kho nhập 1', 'Lot/Serial 1']) {
      assert.equal(await edit.getByRole('combobox', { name, exact: true }).isDisabled(), true, name)
    }
    assert.equal(await edit.getByRole('button', { name: 'Xoá dòng 1' }).count(), 0)
    await panel.getByRole('button', { name: 'Nhập sai thì làm thế nào?' }).click()
    await panel.getByText(/^Chuyển THỪA:/).waitFor()
    await shot(page, 'transfers-lock-light')
    // The panel's link opens the document that took the goods.
    await panel.getByRole('link', { name: second.no }).click()
    await page.getByRole('dialog', { name: `Số phiếu ${second.no}` }).waitFor()
    await page.getByRole('dialog', { name: `Số phiếu ${second.no}` }).getByRole('button', { name: 'Đóng' }).first().click()
    assert.deepEqual(problems, [])
  })

  test('an edit saved on one screen refuses the older edit of the other', async () => {
    const a = light.page
    const b = dark.page
    await openTransfers(b)
    await shot(b, 'transfers-list-dark')
    await b.getByRole('button', { name: `Sửa: ${first.no}` }).click()
    const editB = b.getByRole('dialog', { name: `Sửa phiếu điều chuyển ${first.no}` })
    await editB.getByRole('note', { name: 'Đơn này đã có hàng được xuất ra:' }).getByRole('link', { name: second.no }).waitFor()
    await editB.getByRole('button', { name: 'Nhập sai thì làm thế nào?' }).click()
    await shot(b, 'transfers-lock-dark')

    await a.getByRole('button', { name: `Sửa: ${first.no}` }).click()
    const editA = a.getByRole('dialog', { name: `Sửa phiếu điều chuyển ${first.no}` })
    await editA.getByText('Đã xuất 0,834').waitFor()
    await editA.getByLabel('Ghi chú').fill('sửa ở máy A')
    const savedA = a.waitForResponse((r) => r.url().includes(`/api/stock-transfers/${first.id}`) && r.request().method() === 'PUT')
    await editA.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await savedA).status(), 200)
    await editA.waitFor({ state: 'detached' })

    await editB.getByLabel('Ghi chú').fill('sửa ở máy B')
    const savedB = b.waitForResponse((r) => r.url().includes(`/api/stock-transfers/${first.id}`) && r.request().method() === 'PUT')
    await editB.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await savedB).status(), 409)
    const notice = b.getByRole('dialog', { name: 'Không thực hiện được' })
    await notice.getByText(`Phiếu ${first.no} đã được người khác sửa — tải lại phiếu rồi sửa lại.`).waitFor()
    await notice.getByRole('button', { name: 'Đã hiểu' }).click()
    // The refused form stays as typed; the stored note is the first screen's.
    assert.equal(await editB.getByLabel('Ghi chú').inputValue(), 'sửa ở máy B')
    const stored = await apiCall(server, 'GET', `/stock-transfers/${first.id}`, undefined, token)
    assert.equal(stored.json.data.note, 'sửa ở máy A')
    await editB.getByRole('button', { name: 'Huỷ' }).click()

    // The dark drawer, for the record.
    await b.getByRole('button', { name: 'Tạo phiếu chuyển' }).click()
    await b.getByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' }).getByRole('combobox', { name: 'Sản phẩm 1' }).waitFor()
    await shot(b, 'transfers-drawer-dark')
    await b.getByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' }).getByRole('button', { name: 'Huỷ' }).click()
    assert.deepEqual(light.problems, [])
    assert.deepEqual(dark.problems, [])
  })

  test('the owner renames a number, exports the list and deletes the transfer', async () => {
    const { page, problems } = light
    const renamed = `${second.no}-SUA`
    await page.reload()
    await page.getByRole('button', { name: `Đổi số chứng từ: ${second.no}` }).click()
    const prompt = page.getByRole('dialog', { name: `Đổi số chứng từ "${second.no}" thành:` })
    await prompt.getByRole('textbox').fill(renamed)
    await prompt.getByRole('button', { name: 'Lưu' }).click()
    await page.getByRole('row').filter({ hasText: renamed }).waitFor()

    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: 'Xuất Excel' }).click()
    const file = await download
    assert.match(file.suggestedFilename(), /^DieuChuyenKho_\d{8}\.xlsx$/)
    const wb = new ExcelJS.Workbook()
    await wb.xlsx.load(readFileSync(await file.path()))
    const ws = wb.worksheets[0]
    assert.equal(ws.name, 'Điều chuyển kho')
    const rows = []
    ws.eachRow((r) => rows.push(r.values.slice(1)))
    const head = rows.findIndex((r) => r[0] === 'Số phiếu')
    assert.deepEqual(rows[head], ['Số phiếu', 'Ngày', 'Kho xuất', 'Kho nhập', 'Ghi chú'])
    const body = rows.slice(head + 1)
    assert.deepEqual(body.map((r) => [r[0], r[2], r[3]]).sort(), [
      [first.no, 'Kho Tổng', 'Kho Quận 1'],
      [renamed, 'Kho Quận 1', 'Kho Quận 7'],
    ].sort())
    assert.equal(body.find((r) => r[0] === first.no)[4], 'sửa ở máy A')

    await page.getByRole('button', { name: `Xoá: ${renamed}` }).click()
    const confirm = page.getByRole('alertdialog')
    await confirm.getByText(`Xoá phiếu "${renamed}"?`).waitFor()
    const gone = page.waitForResponse((r) => r.url().includes(`/api/stock-transfers/${second.id}`) && r.request().method() === 'DELETE')
    await confirm.getByRole('button', { name: 'Đồng ý' }).click()
    assert.equal((await gone).status(), 200)
    await page.getByRole('row').filter({ hasText: renamed }).waitFor({ state: 'detached' })
    assert.equal((await apiCall(server, 'GET', `/stock-transfers/${second.id}`, undefined, token)).status, 404)
    assert.deepEqual(problems, [])
  })
})
