// The settings page against the real server: company data and a
// configuration card kept over a reload, the cost method changed through its
// confirmation, a cost recompute after a back-dated purchase, backups made,
// exported and restored with the typed word, the VAT repair check, the LAN
// address copied, and the version card of the window with its update check.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, settled, shot, watchRequests } from './support/browser.mjs'

const OWNER = { full_name: 'Phạm Văn Chủ', username: 'chu.caidat', password: 'matkhau5' }
const ACCOUNTANT = { full_name: 'Ngô Thị Sổ', username: 'ketoan1', password: 'ketoan22', role: 'accountant' }
const DAY = 86_400

async function signIn(page, server, who) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(who.username)
  await page.getByLabel('Mật khẩu').fill(who.password)
  // A page loaded over a session the server ended (a restore ends them all)
  // asks to sign in again over the frame instead of showing the sign-in screen;
  // the frame under that prompt is out of reach until the sign-in is stored.
  await page.getByRole('button', { name: /^Đăng nhập( lại)?$/ }).click()
  await page.getByRole('button', { name: who.full_name }).waitFor()
}

async function openSettings(page, server) {
  await page.goto(`${server.url}/settings`)
  await page.getByRole('heading', { name: 'Cài đặt', level: 1 }).waitFor()
}

const region = (page, name) => page.getByRole('region', { name, exact: true })

async function ok(call) {
  const res = await call
  assert.ok(res.status === 200 || res.status === 201, `${res.status} ${res.text}`)
  return res.json
}

describe('settings page', () => {
  let server
  let browser
  let owner // the owner's browser tab
  let token
  let product

  before(async () => {
    server = await startServer()
    await ok(apiCall(server, 'POST', '/auth/register', { full_name: OWNER.full_name, username: OWNER.username, password: OWNER.password }))
    token = (await ok(apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password }))).access_token
    browser = await launchBrowser()
    owner = await openPage(browser, server)
    await owner.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url })
    await signIn(owner.page, server, OWNER)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('company data and a configuration card are kept over a reload', async () => {
    const { page, problems } = owner
    await openSettings(page, server)
    const company = region(page, 'Thông tin công ty')
    await company.getByLabel('Tên công ty').fill('Công ty TNHH Minh An')
    await company.getByLabel('Mã số thuế').fill('0312345678')
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'PUT')
    await company.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.deepEqual((await saved).request().postDataJSON(), {
      company_name: 'Công ty TNHH Minh An',
      company_address: '',
      company_phone: '',
      company_email: '',
      company_tax_id: '0312345678',
    })
    await company.getByRole('button', { name: 'Đã lưu' }).waitFor()

    const business = region(page, 'Cấu hình nghiệp vụ')
    const cash = business.getByRole('switch', { name: '[2.5] Chặn quỹ tiền mặt bị âm' })
    assert.equal(await cash.getAttribute('aria-checked'), 'true')
    await cash.click()
    await business.getByRole('radio', { name: /Kiểu 1 — % doanh thu/ }).check()
    await business.getByLabel('% hoa hồng mặc định').fill('2.5')
    await business.getByRole('button', { name: 'Lưu cấu hình' }).click()
    await business.getByText('Đã lưu cấu hình').waitFor()

    await page.reload()
    await page.getByRole('heading', { name: 'Cài đặt', level: 1 }).waitFor()
    await assertValue(region(page, 'Thông tin công ty').getByLabel('Tên công ty'), 'Công ty TNHH Minh An')
    await assertValue(region(page, 'Thông tin công ty').getByLabel('Mã số thuế'), '0312345678')
    const again = region(page, 'Cấu hình nghiệp vụ')
    await again.getByRole('switch', { name: '[2.5] Chặn quỹ tiền mặt bị âm', checked: false }).waitFor()
    assert.equal(await again.getByRole('radio', { name: /Kiểu 1/ }).isChecked(), true)
    // Kind 1 chosen: the older kind is no longer offered.
    assert.equal(await again.getByRole('radio').count(), 2)
    await assertValue(again.getByLabel('% hoa hồng mặc định'), '2.5')
    const stored = (await ok(apiCall(server, 'GET', '/settings/system', undefined, token))).data
    assert.equal(stored.block_negative_cash, 'false')
    assert.equal(stored.commission_mode, 'revenue_tier')
    assert.equal(stored.commission_revenue_pct, '2.5')
    assert.equal(stored.supplier_fee_is_expense, 'true')
    await shot(page, 'settings-owner-light')
    assert.deepEqual(problems, [])
  })

  test('the cost method changes through its confirmation', async () => {
    const { page, problems } = owner
    const card = region(page, 'Cách tính giá vốn')
    const save = card.getByRole('button', { name: 'Lưu cấu hình' })
    await card.getByRole('radio', { name: /Bình quân tức thời/, checked: true }).waitFor()
    assert.equal(await save.isDisabled(), true)
    await card.getByRole('radio', { name: /Chung cả công ty/ }).check()
    await save.click()
    const ask = page.getByRole('alertdialog', { name: 'Đổi cách tính giá vốn?' })
    await ask.getByRole('button', { name: 'Huỷ' }).click()
    await ask.waitFor({ state: 'detached' })
    await save.click()
    const put = page.waitForResponse((r) => r.url().endsWith('/api/settings/system') && r.request().method() === 'PUT')
    await page.getByRole('alertdialog', { name: 'Đổi cách tính giá vốn?' }).getByRole('button', { name: 'Đồng ý' }).click()
    assert.deepEqual((await put).request().postDataJSON(), { cost_method: 'moving', cost_scope: 'company' })
    await card.getByText('Đã lưu cấu hình').waitFor()
    await waitDisabled(save)
    assert.equal((await ok(apiCall(server, 'GET', '/settings/system', undefined, token))).data.cost_scope, 'company')
    assert.deepEqual(problems, [])
  })

  test('a cost recompute after a back-dated purchase is previewed, applied and then finds nothing', async () => {
    const { page, problems } = owner
    const wh = (await ok(apiCall(server, 'POST', '/warehouses', { name: 'Kho Chính' }, token))).data
    const supplier = (await ok(apiCall(server, 'POST', '/suppliers', { name: 'NCC Hoà Bình' }, token))).data
    const customer = (await ok(apiCall(server, 'POST', '/customers', { name: 'Khách Lan' }, token))).data
    product = (await ok(apiCall(server, 'POST', '/products', { name: 'Gạo ST25', unit: 'bao', default_price: 300000 }, token))).data
    const now = Math.floor(Date.now() / 1000)
    const buy = (days, price) =>
      ok(apiCall(server, 'POST', '/purchases', {
        order_date: now - days * DAY,
        supplier_id: supplier.id,
        warehouse_id: wh.id,
        items: [{ product_id: product.id, unit: 'bao', quantity: 10, unit_price: price }],
      }, token))
    await buy(2, 100000)
    await ok(apiCall(server, 'POST', '/sales', {
      order_date: now - DAY,
      customer_id: customer.id,
      warehouse_id: wh.id,
      items: [{ product_id: product.id, unit: 'bao', quantity: 5, unit_price: 300000 }],
    }, token))
    // Bought before the sale, entered after it: the sale's cost is now stale.
    await buy(3, 200000)

    const tool = region(page, 'Tính lại giá vốn')
    await tool.getByRole('button', { name: 'Xem trước thay đổi' }).click()
    await tool.getByText(/^Sẽ cập nhật [1-9][\d.]* dòng bán, [\d.]+ dòng xuất nhập kho và [\d.]+ dòng tồn kho\.$/).waitFor()
    await shot(page, 'settings-cost-preview')
    await tool.getByRole('button', { name: 'Áp dụng' }).click()
    const applied = page.waitForResponse((r) => r.url().endsWith('/api/tools/recalculate-cost'))
    await page.getByRole('alertdialog').getByRole('button', { name: 'Đồng ý' }).click()
    assert.equal((await applied).status(), 200)
    await tool.getByText(/^Đã tính lại giá vốn: [1-9][\d.]* dòng bán, [\d.]+ dòng tồn kho\.$/).waitFor()
    await tool.getByRole('button', { name: 'Xem trước thay đổi' }).click()
    await tool.getByText('Không có gì thay đổi — giá vốn hiện tại đã đúng.').waitFor()
    assert.deepEqual(problems, [])
  })

  test('a new backup is listed', async () => {
    const { page, problems } = owner
    const backups = region(page, 'Sao lưu dữ liệu')
    const made = page.waitForResponse((r) => r.url().endsWith('/api/tools/backup') && r.request().method() === 'POST')
    await backups.getByRole('button', { name: 'Tạo backup mới' }).click()
    const answer = await (await made).json()
    const name = answer.data.path.split(/[\\/]/).pop()
    await backups.getByText(/^Đã tạo bản sao lưu .+ \([\d.]+ KB\)$/).waitFor()
    await backups.getByRole('button', { name: `Khôi phục ${name}` }).waitFor()
    await backups.getByText('Bằng tay').first().waitFor()
    await backups.getByText(/^\d+ bản sao lưu gần nhất$/).waitFor()
    assert.deepEqual(problems, [])
  })

  test('the export downloads a ZIP and a listed backup is restored with the typed word', async () => {
    const { page, problems } = owner
    const backups = region(page, 'Sao lưu dữ liệu')
    const download = page.waitForEvent('download')
    await backups.getByRole('button', { name: 'Tải bản sao lưu về máy' }).click()
    const file = await download
    assert.match(file.suggestedFilename(), /\.zip$/)
    const bytes = readFileSync(await file.path())
    assert.equal(bytes.subarray(0, 2).toString('latin1'), 'PK')

    // Made after the backup, so the restore visibly takes it away again.
    await ok(apiCall(server, 'POST', '/warehouses', { name: 'Kho tạm sau sao lưu' }, token))
    const warehouses = async () => (await ok(apiCall(server, 'GET', '/warehouses', undefined, token))).data.map((w) => w.name).sort()
    assert.ok((await warehouses()).includes('Kho tạm sau sao lưu'))
    const list = (await ok(apiCall(server, 'GET', '/tools/backups', undefined, token))).data
    const manual = list.find((b) => b.kind === 'manual')
    await backups.getByRole('button', { name: `Khôi phục ${manual.name}` }).click()
    const first = page.getByRole('dialog', { name: 'Khôi phục dữ liệu' })
    await first.getByText(`Khôi phục dữ liệu từ "${manual.name}"?`, { exact: false }).waitFor()
    await first.getByRole('button', { name: 'Đồng ý' }).click()
    const second = page.getByRole('dialog', { name: 'Khôi phục dữ liệu' })
    const word = second.getByPlaceholder('KHOI PHUC')
    const go = second.getByRole('button', { name: 'Khôi phục dữ liệu' })
    await word.fill('khoi phuc')
    assert.equal(await go.isDisabled(), true)
    await shot(page, 'settings-restore-dialog-light')
    await word.fill('KHOI PHUC')
    const restored = page.waitForResponse((r) => r.url().endsWith('/api/tools/backups/restore'))
    await go.click()
    const answer = await restored
    assert.equal(answer.status(), 200, await answer.text())
    assert.deepEqual(answer.request().postDataJSON(), { name: manual.name })
    await page.getByText(/^Đã khôi phục dữ liệu\. Bản sao lưu trước khi khôi phục: .*kể cả người dùng, mật khẩu và phân quyền\./).waitFor({ timeout: 120_000 })
    // The restore ended every session: the token of before is refused, and
    // the owner of the backup signs in again, in the page too.
    assert.equal((await apiCall(server, 'GET', '/auth/me', undefined, token)).status, 401)
    token = (await ok(apiCall(server, 'POST', '/auth/login', { username: OWNER.username, password: OWNER.password }))).access_token
    await signIn(page, server, OWNER)
    await openSettings(page, server)
    const left = await warehouses()
    assert.ok(left.includes('Kho Chính') && !left.includes('Kho tạm sau sao lưu'), left.join(', '))
    // The safety copy made before the restore is listed.
    await backups.getByText('Trước khôi phục').first().waitFor()
    assert.deepEqual(problems, [])
  })

  test('the VAT repair check lists no differing order on consistent books', async () => {
    const { page, problems } = owner
    const panel = region(page, 'Kiểm & sửa VAT đơn có phiếu trả')
    const checked = page.waitForResponse((r) => r.url().endsWith('/api/tools/vat-repair/preview'))
    await panel.getByRole('button', { name: 'Kiểm tra' }).click()
    assert.equal((await checked).status(), 200)
    await panel.getByText('Không có đơn nào bị lệch.').waitFor()
    assert.equal(await panel.getByRole('button', { name: /^Sửa các đơn đã chọn/ }).count(), 0)
    assert.deepEqual(problems, [])
  })

  test('the LAN address is copied exactly', async () => {
    const { page, problems } = owner
    const { local_ip: ip, port } = await ok(apiCall(server, 'GET', '/system/local-ip', undefined, token))
    // The port the server under test really listens on (a free one, not 44000).
    assert.equal(port, server.port)
    const address = `http://${ip}:${server.port}`
    await page.getByText(address, { exact: true }).waitFor()
    await page.getByRole('button', { name: 'Sao chép địa chỉ' }).click()
    await page.getByRole('button', { name: 'Đã sao chép' }).waitFor()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address)
    assert.deepEqual(problems, [])
  })

  test('a session ended on the server is signed in again over the page, and /settings loads again in that tab', async () => {
    const tab = await openPage(browser, server)
    const { page, problems } = tab
    watchRequests(page)
    await signIn(page, server, OWNER)
    await openSettings(page, server)
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('mervane-auth') ?? 'null')?.state ?? null)
    const noticed = {
      'a full load of the page': () => page.reload(),
      'a request of the open page': () => region(page, 'Kiểm & sửa VAT đơn có phiếu trả').getByRole('button', { name: 'Kiểm tra' }).click(),
    }
    for (const [how, notice] of Object.entries(noticed)) {
      // Ended on the server, as a sign-out elsewhere or a restore does.
      await settled(page)
      const ended = await stored()
      await ok(apiCall(server, 'POST', '/auth/logout', { refresh_token: ended.refreshToken }, ended.accessToken))
      await notice()
      const prompt = page.getByRole('dialog', { name: 'Cần đăng nhập lại' })
      await prompt.getByLabel('Mật khẩu').waitFor()
      // The frame under the prompt is out of reach: it does not pass for signed in.
      assert.equal(await page.getByRole('button', { name: OWNER.full_name }).count(), 0, how)
      assert.equal(await page.getByRole('heading', { name: 'Cài đặt', level: 1 }).count(), 0, how)
      await prompt.getByLabel('Mật khẩu').fill(OWNER.password)
      await page.keyboard.press('Enter')
      await page.getByRole('button', { name: OWNER.full_name }).waitFor()
      assert.equal(await prompt.count(), 0, how)
      assert.equal(new URL(page.url()).pathname, '/settings', how)
      const now = await stored()
      assert.notEqual(now.accessToken, ended.accessToken, how)
      assert.equal((await apiCall(server, 'GET', '/auth/me', undefined, now.accessToken)).status, 200, how)
      // A full load of the same tab shows the page at once, signed in.
      await page.reload()
      await page.getByRole('heading', { name: 'Cài đặt', level: 1 }).waitFor()
      await region(page, 'Thông tin công ty').waitFor()
      assert.equal(await prompt.count(), 0, how)
      assert.equal((await stored()).accessToken, now.accessToken, how)
    }
    assert.deepEqual(problems, [])
    await tab.context.close()
  })

  test('dark theme shots of the page and of the restore dialog', async () => {
    const dark = await openPage(browser, server, { colorScheme: 'dark' })
    const { page, problems } = dark
    await signIn(page, server, OWNER)
    await openSettings(page, server)
    await page.getByRole('button', { name: 'Tối', exact: true }).click()
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true)
    await region(page, 'Cấu hình nghiệp vụ').getByRole('button', { name: 'Lưu cấu hình' }).waitFor()
    await shot(page, 'settings-owner-dark')
    const backups = region(page, 'Sao lưu dữ liệu')
    await backups.getByRole('button', { name: /^Khôi phục .+\.zip$/ }).first().click()
    await page.getByRole('dialog', { name: 'Khôi phục dữ liệu' }).getByRole('button', { name: 'Đồng ý' }).click()
    await page.getByRole('dialog', { name: 'Khôi phục dữ liệu' }).getByPlaceholder('KHOI PHUC').waitFor()
    await shot(page, 'settings-restore-dialog-dark')
    await page.getByRole('dialog', { name: 'Khôi phục dữ liệu' }).getByRole('button', { name: 'Huỷ' }).click()
    assert.deepEqual(problems, [])
    await dark.context.close()
  })

  test('an accountant with the backup right sees only the general cards and backups', async () => {
    // Made with a temporary password, which the accountant replaces first.
    await ok(apiCall(server, 'POST', '/employees', { ...ACCOUNTANT, password: 'tamthoi1' }, token))
    const temp = (await ok(apiCall(server, 'POST', '/auth/login', { username: ACCOUNTANT.username, password: 'tamthoi1' }))).access_token
    await ok(apiCall(server, 'POST', '/auth/change-password', { old_password: 'tamthoi1', new_password: ACCOUNTANT.password }, temp))
    await ok(apiCall(server, 'PUT', '/permissions', {
      entries: [{ role: 'accountant', feature: 'admin.backup', can_view: true, can_add: true, can_edit: true, can_delete: false }],
    }, token))
    for (const colorScheme of ['light', 'dark']) {
      const tab = await openPage(browser, server, { colorScheme })
      const { page, problems } = tab
      await signIn(page, server, ACCOUNTANT)
      await openSettings(page, server)
      await region(page, 'Sao lưu dữ liệu').getByRole('button', { name: 'Tạo backup mới' }).waitFor()
      await region(page, 'Phiên bản & cập nhật').waitFor()
      for (const hidden of ['Thông tin công ty', 'Cấu hình hệ thống', 'Cấu hình nghiệp vụ', 'Tính lại giá vốn', 'Kiểm & sửa VAT đơn có phiếu trả'])
        assert.equal(await region(page, hidden).count(), 0, hidden)
      assert.equal(await page.getByRole('heading', { name: 'Kết nối' }).count(), 0)
      await shot(page, `settings-accountant-backup-${colorScheme}`)
      assert.deepEqual(problems, [])
      await tab.context.close()
    }
  })

  test('the window shows its version and asks its signed updater', async () => {
    const win = await openPage(browser, server, { window: true })
    const { page, context, problems } = win
    // Taught the updater's check: it answers what the step puts in
    // window.__updateAnswer (nothing newer at first).
    await context.addInitScript(() => {
      const bridge = window.__MERVANE__
      const base = bridge.invoke
      window.__invoked = []
      window.__updateAnswer = null
      bridge.invoke = async (cmd, args) => {
        window.__invoked.push(cmd)
        if (cmd === 'plugin:updater|check') return window.__updateAnswer
        if (cmd === 'plugin:resources|close') return null
        return base(cmd, args)
      }
    })
    await signIn(page, server, OWNER)
    await openSettings(page, server)
    const card = region(page, 'Phiên bản & cập nhật')
    await card.getByText('v0.0.0-e2e', { exact: true }).waitFor()
    await card.getByText('linux-x86_64', { exact: true }).waitFor()
    await card.getByRole('button', { name: 'Kiểm tra ngay' }).click()
    await card.getByText('Đã ở phiên bản mới nhất').waitFor()
    await page.evaluate(() => {
      window.__updateAnswer = { rid: 11, version: '0.0.1-e2e', body: 'Sửa lỗi in phiếu' }
    })
    await card.getByRole('button', { name: 'Kiểm tra ngay' }).click()
    await card.getByText('Có bản cập nhật mới: v0.0.1-e2e').waitFor()
    await card.getByText('Sửa lỗi in phiếu').waitFor()
    await shot(page, 'settings-window-update')
    const invoked = await page.evaluate(() => window.__invoked)
    assert.ok(!invoked.includes('open_browser'), invoked.join(','))
    assert.deepEqual(problems, [])
    await context.close()
  })
})

async function assertValue(locator, value) {
  for (let i = 0; i < 100; i++) {
    if ((await locator.inputValue()) === value) return
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.equal(await locator.inputValue(), value)
}

async function waitDisabled(locator) {
  for (let i = 0; i < 100; i++) {
    if (await locator.isDisabled()) return
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.equal(await locator.isDisabled(), true)
}
