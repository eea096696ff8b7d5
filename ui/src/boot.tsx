import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './i18n'
import { applyTheme, useAppStore } from './stores/app'
import { AppRoot } from './layout/AppRoot'

// The stored theme is applied before the first screen is drawn.
applyTheme(useAppStore.getState().theme)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
)
