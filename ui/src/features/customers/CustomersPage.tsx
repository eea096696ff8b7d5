import { PartnerPage } from '../../components/partners/PartnerPage'

export function CustomersPage() {
  return <PartnerPage kind="customers" />
}
