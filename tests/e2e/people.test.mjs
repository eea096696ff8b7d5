// First run of the interface against the real server: the window creates the
// first owner, sign-out ends the session on the server, a browser signs in,
// and the owner creates an employee, changes a right and reads both in the
// audit log.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot, skipped } from './support/browser.mjs'

const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data: blob:; " +
  "connect-src 'self' http://127.0.0.1:*; object-src 'none'; base-uri 'self'; form-action 'self'; " +
  "frame-ancestors 'none'"
const OWNER = { fullName: 'Trần Thị Chủ', username: 'chu.cuahang', password: 'matkhau1' }
const PEOPLE_API = skipped('people-api')

const storedSession = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('mervane-auth') ?? 'null')?.state ?? null)

async function signOut(page) {
  await page.getByRole('button', { name: OWNER.fullName }).click()
  await page.getByRole('menuitem', { name: 'Đăng xuất' }).click()
  await page.getByRole('heading', { name: 'Đăng nhập', exact: true }).waitFor()
}

async function openFromSidebar(page, group, label) {
  const groupButton = page.getByRole('navigation', { name: 'Menu chính' }).getByRole('button', { name: group })
  if ((await groupButton.getAttribute('aria-expanded')) !== 'true') await groupButton.click()
  await page.getByRole('navigation', { name: 'Menu chính' }).getByRole('link', { name: label, exact: true }).click()
}

describe('owner set-up, people pages and sign-out', () => {
  let server
  let browser
  let win // the page that believes it runs in the desktop window
  let tab // a browser tab of the local network

  before(async () => {
    server = await startServer()
    browser = await launchBrowser()
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the window offers the first-owner set-up and signs the new owner in', async () => {
    win = await openPage(browser, server, { window: true })
    const { page } = win
    const sent = []
    page.on('request', (r) => sent.push(r.url()))
    const answer = await page.goto(`${server.url}/`)
    assert.equal(answer.headers()['content-security-policy'], POLICY)

    await page.getByRole('heading', { name: 'Tạo tài khoản chủ doanh nghiệp' }).waitFor()
    await shot(page, 'owner-setup')
    await page.getByLabel('Họ và tên').fill(OWNER.fullName)
    // The user-name field keeps only lower-case letters, digits, "_" and ".".
    await page.getByLabel('Tên đăng nhập').pressSequentially('Chu.Cửa Hàng')
    assert.equal(await page.getByLabel('Tên đăng nhập').inputValue(), 'chu.cahng')
    await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
    await page.getByPlaceholder('Ít nhất 6 ký tự').fill(OWNER.password)
    await page.getByLabel('Nhập lại mật khẩu').fill(OWNER.password)
    await page.getByRole('button', { name: 'Tạo tài khoản' }).click()

    await page.getByRole('button', { name: OWNER.fullName }).waitFor()
    await page.getByRole('navigation', { name: 'Vị trí' }).getByText('Tổng quan').waitFor()
    await shot(page, 'dashboard')
    // Inside the window the API is the local server's, at the port the bridge gave.
    assert.ok(sent.includes(`http://127.0.0.1:${server.port}/api/auth/register`), sent.join('\n'))
    const session = await storedSession(page)
    assert.equal(session.user.username, OWNER.username)
    assert.equal(session.user.role, 'owner')
    assert.equal((await apiCall(server, 'GET', '/auth/status')).json.needs_setup, false)
  })

  test('sign-out ends the refresh session on the server and returns to the sign-in form', async () => {
    const { page, context, problems } = win
    const { refreshToken } = await storedSession(page)
    const logout = page.waitForRequest((r) => r.url().endsWith('/api/auth/logout'))
    await signOut(page)
    assert.deepEqual((await logout).postDataJSON(), { refresh_token: refreshToken })
    assert.deepEqual(await storedSession(page), { user: null, accessToken: null, refreshToken: null })
    // The server no longer honours the token the interface held.
    const refresh = await apiCall(server, 'POST', '/auth/refresh', { refresh_token: refreshToken })
    assert.equal(refresh.status, 401)
    assert.equal(refresh.json.error, 'Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a browser shows the server refusal, then signs in and shows the frame', async () => {
    tab = await openPage(browser, server)
    const { page } = tab
    await page.goto(`${server.url}/`)
    await page.getByRole('heading', { name: 'Đăng nhập', exact: true }).waitFor()
    await shot(page, 'sign-in')

    await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
    await page.getByLabel('Mật khẩu').fill('saimatkhau')
    await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
    await page.getByRole('alert').getByText('Sai tên đăng nhập hoặc mật khẩu', { exact: true }).waitFor()

    const login = page.waitForResponse((r) => r.url().endsWith('/auth/login'))
    await page.getByLabel('Mật khẩu').fill(OWNER.password)
    await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
    // A browser reaches the API on the origin that served the page.
    assert.equal((await login).url(), `${server.url}/api/auth/login`)
    await page.getByRole('button', { name: OWNER.fullName }).waitFor()
    await page.getByRole('navigation', { name: 'Menu chính' }).getByRole('button', { name: 'Hệ thống' }).waitFor()
    await shot(page, 'frame')
  })

  test('the owner creates an employee with a role', { skip: PEOPLE_API }, async () => {
    const { page } = tab
    await openFromSidebar(page, 'Danh mục', 'Nhân viên')
    await page.getByRole('button', { name: 'Thêm nhân viên' }).click()
    const form = page.getByRole('dialog')
    await form.getByLabel('Họ và tên').fill('Lê Văn Kho')
    await form.getByLabel('Tên đăng nhập').fill('kho1')
    await form.getByLabel('Mật khẩu').fill('khomoi1')
    await form.getByRole('combobox', { name: 'Vai trò' }).click()
    await form.getByRole('option', { name: 'Thủ kho' }).click()
    await form.getByRole('button', { name: 'Lưu' }).click()
    await form.waitFor({ state: 'detached' })
    const row = page.getByRole('row').filter({ hasText: 'Lê Văn Kho' })
    await row.getByRole('cell', { name: 'kho1' }).waitFor()
    await row.getByRole('cell', { name: 'Thủ kho' }).waitFor()
    await shot(page, 'employees')
  })

  test('a changed right is saved and shown again after a reload', { skip: PEOPLE_API }, async () => {
    const { page } = tab
    await openFromSidebar(page, 'Hệ thống', 'Phân quyền')
    const cell = page.getByRole('checkbox', { name: 'Thủ kho – Nhân viên – Xem' })
    // The roles come a page at a time that fits the screen.
    const showRoles = async () => {
      await page.getByRole('checkbox', { name: /^Chủ doanh nghiệp – / }).first().waitFor()
      while ((await cell.count()) === 0) await page.getByRole('button', { name: 'Xem các vai trò bên phải' }).click()
    }
    await showRoles()
    assert.equal(await cell.isChecked(), false)
    await cell.check()
    await page.getByRole('button', { name: 'Lưu', exact: true }).click()
    await page.getByRole('status').getByText('Đã lưu').waitFor()
    await page.reload()
    await showRoles()
    assert.equal(await cell.isChecked(), true)
    await shot(page, 'permissions')
  })

  test('the audit log lists the new employee and the changed rights', { skip: PEOPLE_API }, async () => {
    const { page } = tab
    await openFromSidebar(page, 'Hệ thống', 'Nhật ký thao tác')
    const created = page.getByRole('row').filter({ hasText: 'Thêm Nhân viên kho1 - Lê Văn Kho' })
    await created.getByText('Thêm', { exact: true }).waitFor()
    await created.getByText(OWNER.fullName).waitFor()
    const changed = page.getByRole('row').filter({ hasText: 'Sửa Phân quyền' })
    await changed.getByText('Sửa', { exact: true }).waitFor()
    await shot(page, 'audit-logs')
  })

  test('signing out of the browser returns to the sign-in form', async () => {
    const { page, problems } = tab
    await signOut(page)
    assert.deepEqual(await storedSession(page), { user: null, accessToken: null, refreshToken: null })
    assert.deepEqual(problems, [])
  })
})
