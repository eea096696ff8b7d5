// The employee form's rules and the labels of the employees page.

export interface Employee {
  id: string
  code?: string | null
  full_name: string
  username?: string | null
  email?: string | null
  role: string
  kpi_target?: number
  is_active: boolean
  must_change_password?: boolean
  [k: string]: unknown
}

export type Form = {
  full_name: string
  username: string
  email: string
  password: string
  role: string
  kpi_target: number
  is_active: boolean
}
export type Role = { key: string; label: string }

export const blank: Form = {
  full_name: '',
  username: '',
  email: '',
  password: '',
  role: '',
  kpi_target: 0,
  is_active: true,
}

const k = (s: string) => `master.employees.${s}`

/** Field errors of the form, in the order the checks run. */
export function validateEmployee(
  f: Form,
  isNew: boolean,
  roles: Role[],
  t: (s: string) => string,
): Partial<Record<keyof Form, string>> {
  const e: Partial<Record<keyof Form, string>> = {}
  const login = f.username.trim()
  if (!f.full_name.trim()) e.full_name = t(k('errFullName'))
  if (!login && !f.email.trim()) e.username = t(k('errLoginOrEmail'))
  else if (login && !/^[A-Za-z0-9._]{3,32}$/.test(login)) e.username = t(k('errLoginFormat'))
  if (!f.role || (isNew && !roles.some((r) => r.key === f.role))) e.role = t(k('errRole'))
  if (isNew && !f.password) e.password = t(k('errPasswordNew'))
  else if (f.password && f.password.length < 6) e.password = t(k('errPasswordMin'))
  return e
}

export function employeeBody(f: Form, isNew: boolean): Record<string, unknown> {
  const body: Record<string, unknown> = {
    full_name: f.full_name.trim(),
    username: f.username.trim().toLowerCase(),
    email: f.email.trim(),
    role: f.role,
    kpi_target: f.kpi_target,
    is_active: f.is_active,
  }
  // On edit a blank password means "unchanged" and is not sent.
  if (isNew || f.password) body.password = f.password
  return body
}

/** An owner account, as /employees/owners names it. */
export interface OwnerAccount {
  id: string
  full_name: string
  username?: string | null
  email?: string | null
  is_active: boolean
}

/** "Full name (login)", the login being the user name, else the e-mail. */
export function ownerLabel(o: OwnerAccount, t: (s: string) => string): string {
  const login = o.username || o.email || o.id
  return `${o.full_name} (${login})${o.is_active ? '' : ` — ${t(k('ownerInactive'))}`}`
}
