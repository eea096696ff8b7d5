import type { ComponentType } from 'react'
import { useTranslation } from 'react-i18next'
import { NotAvailablePanel } from '../components/Display'
import type { PageEntry } from '../layout/pages'
import { PermissionsPage } from './permissions/PermissionsPage'
import { AuditLogsPage } from './audit-logs/AuditLogsPage'
import { EmployeesPage } from './employees/EmployeesPage'

type PageComponent = ComponentType<{ entry: PageEntry }>

/** Pages whose server side is not there yet share this panel. */
function NotYet({ entry }: { entry: PageEntry }) {
  const { t } = useTranslation()
  return <NotAvailablePanel page={t(entry.label)} icon={entry.icon} />
}

const built: Record<string, PageComponent> = {
  '/permissions': PermissionsPage,
  '/audit-logs': AuditLogsPage,
  '/employees': EmployeesPage,
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
