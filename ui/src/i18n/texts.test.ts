import { describe, expect, it } from 'vitest'
import i18n from '.'
import { textCollisions } from './pageTexts'

describe('page texts', () => {
  it('merge into the one tree without replacing a key defined elsewhere', () => {
    expect(textCollisions).toEqual([])
    expect(i18n.getResource('vi', 'translation', 'transfers.title')).toBe('Điều chuyển kho')
    expect(i18n.getResource('en', 'translation', 'transfers.title')).toBe('Stock transfers')
    // Keys of the shared tree are still there beside a page's own.
    expect(i18n.getResource('vi', 'translation', 'common.save')).toBe('Lưu')
  })
})
