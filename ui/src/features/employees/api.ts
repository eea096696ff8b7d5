// The server calls of the employees page.
import { api, payload } from '../../api/client'
import { useList } from '../../api/hooks'
import type { Employee, OwnerAccount, Role } from './model'

/** The employees, the active ones first shown. */
export const useEmployeeList = () => useList<Employee>('/employees', { is_active: true })

/** The shop's owner accounts; throws when they cannot be read. */
export async function fetchOwners(): Promise<OwnerAccount[]> {
  const res = await api.get('/employees/owners')
  const d = payload<OwnerAccount[]>(res.data)
  return Array.isArray(d) ? d : []
}

/** The roles an employee can be given; throws when they cannot be read. */
export async function fetchRoles(): Promise<Role[]> {
  const res = await api.get('/permissions')
  const d = (payload<{ roles?: Role[] }>(res.data) ?? {}) as { roles?: Role[] }
  return Array.isArray(d.roles) ? d.roles : []
}

/** Sets a new password (the server makes one up when none is given) and answers it. */
export async function resetPassword(id: string, password: string): Promise<string> {
  const res = await api.post(
    `/employees/${encodeURIComponent(id)}/reset-password`,
    password ? { new_password: password } : {},
  )
  const d = (payload<{ new_password?: string }>(res.data) ?? {}) as { new_password?: string }
  return d.new_password || (res.data as { new_password?: string })?.new_password || password
}

/** POST of a new employee, PUT of a stored one. */
export async function saveEmployee(id: string | undefined, body: Record<string, unknown>): Promise<void> {
  if (id) await api.put(`/employees/${encodeURIComponent(id)}`, body)
  else await api.post('/employees', body)
}

/**
 * DELETE; answers what the server did (an employee still referred to is
 * only deactivated) and its whole answer, which may list the references.
 */
export async function deleteEmployee(id: string): Promise<{ done: Record<string, unknown>; answer: unknown }> {
  const res = await api.delete(`/employees/${encodeURIComponent(id)}`)
  return { done: (payload<Record<string, unknown>>(res.data) ?? {}) as Record<string, unknown>, answer: res.data }
}

export async function setEmployeeActive(id: string, active: boolean): Promise<void> {
  await api.post('/active-toggle', { entity: 'employees', id, is_active: active })
}
