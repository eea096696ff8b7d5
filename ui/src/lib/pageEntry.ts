import type { LucideIcon } from 'lucide-react'

// What a page is handed about itself. It lives below the layout that lists
// the pages, so that a feature can name it without reaching into the shell.

export type CommissionMode = 'product' | 'revenue_tier' | 'group_pct'
export type GroupId = 'master' | 'sales' | 'purchase' | 'inventory' | 'finance' | 'reports' | 'system'

export interface PageEntry {
  path: string
  /** Translation key of the label. */
  label: string
  icon: LucideIcon
  feature?: string
  group?: GroupId
  commission?: CommissionMode
}
