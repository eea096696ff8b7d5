import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { BarChart3, Boxes, ShoppingCart } from 'lucide-react'
import { LangButton } from '../layout/LangButton'

export function AuthFrame({ titleKeys, children }: { titleKeys: [string, string, string]; children: ReactNode }) {
  const { t } = useTranslation()
  const feats: [typeof ShoppingCart, string, string][] = [
    [ShoppingCart, 'auth.featSales', 'auth.featSalesHint'],
    [Boxes, 'auth.featStock', 'auth.featStockHint'],
    [BarChart3, 'auth.featFinance', 'auth.featFinanceHint'],
  ]
  return (
    <div className="flex min-h-screen">
      <aside className="bg-sidebar-surface hidden w-[44%] flex-col justify-between p-10 text-sidebar-foreground lg:flex">
        <div className="flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-sidebar-gradient text-lg font-bold text-white">
            M
          </span>
          <span className="text-lg font-semibold">Mervane</span>
        </div>
        <div>
          <p className="text-3xl font-bold leading-tight">{t(titleKeys[0])}</p>
          <p className="text-3xl font-bold leading-tight text-sidebar-primary">{t(titleKeys[1])}</p>
          <p className="mt-3 text-sidebar-muted">{t(titleKeys[2])}</p>
          <ul className="mt-8 grid gap-3">
            {feats.map(([Icon, title, hint]) => (
              <li key={title} className="flex items-center gap-3 rounded-xl bg-sidebar-accent/60 p-3">
                <Icon className="h-5 w-5 text-sidebar-primary" aria-hidden />
                <div>
                  <p className="font-medium">{t(title)}</p>
                  <p className="text-xs text-sidebar-muted">{t(hint)}</p>
                </div>
              </li>
            ))}
          </ul>
        </div>
        <p className="text-xs text-sidebar-muted">{t('auth.dataOnYourMachine')}</p>
      </aside>
      <main className="relative flex flex-1 items-center justify-center p-6">
        <div className="absolute right-4 top-4">
          <LangButton />
        </div>
        <div className="w-full max-w-sm">{children}</div>
      </main>
    </div>
  )
}
