import { PartnerPage } from './PartnerPage'

export function CustomersPage() {
  return <PartnerPage kind="customers" />
}
