import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { Lock } from 'lucide-react'
import { shownUser, useAuthStore } from '../stores/auth'
import { usePermissionView } from '../stores/permissions'
import { canViewEntry } from './permissions'
import { findPage } from './pages'

export function RouteGuard({ path, children }: { path: string; children: ReactNode }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const view = usePermissionView()
  const entry = findPage(path)
  if (role === 'owner' || role === 'admin' || !entry || !entry.feature) return <>{children}</>
  // Nothing is drawn until the rights are known, so a refused page never flashes.
  if (!view.loaded) return null
  if (canViewEntry(entry, view, role)) return <>{children}</>
  return (
    <div className="flex flex-col items-center py-20 text-center">
      <Lock className="mb-3 h-10 w-10 text-muted-foreground" aria-hidden />
      <h1 className="text-lg font-semibold">{t('routeGuard.title')}</h1>
      <p className="mt-1 max-w-md text-muted-foreground">{t('routeGuard.desc', { page: t(entry.label) })}</p>
      <button
        type="button"
        onClick={() => navigate('/')}
        className="mt-4 h-9 rounded-lg bg-brand-gradient px-4 font-medium text-white"
      >
        {t('routeGuard.back')}
      </button>
    </div>
  )
}
