// Second run: the frame's display switches against the real server. The
// theme button cycles light, dark and system; the language button turns the
// frame and the sign-in screen to English and the choice survives a reload.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot } from './support/browser.mjs'

const OWNER = { full_name: 'Phạm Minh Chủ', username: 'chu2', password: 'matkhau2' }

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'))
// Relative luminance of the page background, 0 (black) to 1 (white).
const backgroundLuminance = (page) =>
  page.evaluate(() => {
    const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/[\d.]+/g).map(Number)
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255
  })

describe('theme and language of the frame', () => {
  let server
  let browser
  let tab

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    browser = await launchBrowser()
    tab = await openPage(browser, server, { colorScheme: 'light' })
    const { page } = tab
    await page.goto(`${server.url}/`)
    await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
    await page.getByLabel('Mật khẩu').fill(OWNER.password)
    await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
    await page.getByRole('button', { name: OWNER.full_name }).waitFor()
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the theme button cycles light, dark and system', async () => {
    const { page } = tab
    // A first start follows the system, which is light here.
    const themeButton = (name) => page.getByRole('banner').getByRole('button', { name, exact: true })
    await themeButton('Theo hệ thống').click()
    await themeButton('Giao diện sáng').waitFor()
    assert.equal(await isDark(page), false)
    const light = await backgroundLuminance(page)
    assert.ok(light > 0.9, `light background luminance ${light}`)
    await shot(page, 'theme-light')

    await themeButton('Giao diện sáng').click()
    await themeButton('Giao diện tối').waitFor()
    assert.equal(await isDark(page), true)
    const dark = await backgroundLuminance(page)
    assert.ok(dark < 0.1, `dark background luminance ${dark}`)
    await shot(page, 'theme-dark')

    await themeButton('Giao diện tối').click()
    await themeButton('Theo hệ thống').waitFor()
    assert.equal(await isDark(page), false)
    // "System" is read from the operating system when the page loads.
    await page.emulateMedia({ colorScheme: 'dark' })
    await page.reload()
    await themeButton('Theo hệ thống').waitFor()
    assert.equal(await isDark(page), true)
    await page.emulateMedia({ colorScheme: 'light' })
    await themeButton('Theo hệ thống').click()
    await themeButton('Giao diện sáng').waitFor()
  })

  test('English turns the frame and the sign-in screen and survives a reload', async () => {
    const { page, problems } = tab
    await page.getByRole('banner').getByRole('button', { name: 'Đổi ngôn ngữ' }).click()
    const banner = page.getByRole('banner')
    await banner.getByRole('button', { name: 'Switch language' }).getByText('VI', { exact: true }).waitFor()
    await banner.getByRole('navigation', { name: 'Location' }).getByText('Dashboard', { exact: true }).waitFor()
    await page.getByRole('navigation', { name: 'Main menu' }).getByRole('button', { name: 'System' }).waitFor()
    await page.reload()
    await banner.getByRole('navigation', { name: 'Location' }).getByText('Dashboard', { exact: true }).waitFor()
    await shot(page, 'english')

    await banner.getByRole('button', { name: OWNER.full_name }).click()
    await page.getByRole('menuitem', { name: 'Sign out' }).click()
    await page.getByRole('heading', { name: 'Sign in', exact: true }).waitFor()
    await page.getByRole('button', { name: 'Switch language' }).getByText('VI', { exact: true }).waitFor()
    await shot(page, 'sign-in-english')
    assert.deepEqual(problems, [])
  })
})
