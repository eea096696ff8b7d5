import '@testing-library/jest-dom/vitest'
import { afterEach } from 'vitest'
import { cleanup, configure } from '@testing-library/react'
import '../i18n'
import '../i18n/pageTexts'

// The whole suite shares the machine with the server build and the other
// test files: a first lazy page can take several seconds to appear on a
// loaded machine. The wait only ends early when the element shows.
configure({ asyncUtilTimeout: 15_000 })

afterEach(() => {
  cleanup()
  localStorage.clear()
})
