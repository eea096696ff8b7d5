import { afterEach, describe, expect, it } from 'vitest'
import { render, screen } from '@testing-library/react'
import { outside } from '../../components/master/outside'
import { BANKS, EWALLETS, brandInitials, findBrand } from './banks'
import { AccountMark } from './AccountsPage'

afterEach(() => {
  outside.bankLogoBase = ''
})

describe('bank catalogue', () => {
  it('holds the banks and e-wallets in their order', () => {
    expect(BANKS.map((b) => b.code).join(' ')).toBe(
      'VCB BIDV ICB TCB MB ACB VPB STB TPB VIB HDB SHB OCB MSB SEAB EIB LPB VBA NAB ABB BAB PVCB SCB SGICB VAB BVB NCB KLB VIETBANK PGB VCCB GPB DOB CIMB WVN SVB HSBC UOB IVB',
    )
    expect(EWALLETS.map((b) => b.code)).toEqual([
      'MOMO',
      'ZALOPAY',
      'VNPAY',
      'VIETTELMONEY',
      'SHOPEEPAY',
      'MOCA',
      'PAYOO',
    ])
  })

  it.each([
    ['Vietcombank', 'VCB'],
    ['  AGRIBANK ', 'VBA'],
    ['Ngân hàng TMCP Bản Việt (BVBank)', 'BVB'],
    ['BVBank (VCCB)', 'VCCB'],
    ['Ví MoMo cửa hàng', 'MOMO'],
    ['Quỹ két sắt', undefined],
  ])('%j → %s', (name, code) => {
    expect(findBrand(name)?.code).toBe(code)
  })

  it.each([
    ['MOMO', 'MO'],
    ['VCCB', 'BV'],
    ['VIETTELMONEY', 'VI'],
  ])('%s initials %s', (code, initials) => {
    expect(brandInitials([...BANKS, ...EWALLETS].find((e) => e.code === code)!)).toBe(initials)
  })
})

describe('account marks', () => {
  it('a known bank shows its logo when a logo service is built in', () => {
    outside.bankLogoBase = 'https://logos.test'
    const { container } = render(<AccountMark row={{ name: 'Vietcombank', type: 'bank' }} />)
    expect(container.querySelector('img')).toHaveAttribute('src', 'https://logos.test/img/VCB.png')
  })

  it('without one, and for e-wallets, a square in the brand colour with the initials', () => {
    render(<AccountMark row={{ name: 'Ví MoMo', type: 'ewallet' }} />)
    const square = screen.getByText('MO')
    expect(square).toHaveStyle({ backgroundColor: '#A50064' })
    const { container } = render(<AccountMark row={{ name: 'Vietcombank', type: 'bank' }} />)
    expect(container.querySelector('img')).toBeNull()
    expect(screen.getByText('VI')).toHaveStyle({ backgroundColor: '#007A33' })
  })
})
