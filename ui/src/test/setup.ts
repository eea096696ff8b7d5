import '@testing-library/jest-dom/vitest'
import { afterEach } from 'vitest'
import { cleanup, configure } from '@testing-library/react'
import '../i18n'
import '../i18n/pageTexts'

// The whole suite shares the machine with the server build and the other
// test files: a first lazy page can take well over a second to appear.
configure({ asyncUtilTimeout: 5_000 })

afterEach(() => {
  cleanup()
  localStorage.clear()
})
