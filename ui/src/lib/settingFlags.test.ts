import { describe, expect, it } from 'vitest'
import { settingExactlyTrue, settingNotFalse, settingOn } from './settingFlags'

describe('a stored on/off setting', () => {
  // [stored text, default, read as]: blank gives the default, else exactly "true", "TRUE" or "1".
  it.each<[unknown, boolean, boolean]>([
    [undefined, true, true],
    [undefined, false, false],
    [null, true, true],
    ['', true, true],
    ['', false, false],
    [' \u00a0\t', true, true],
    ['true', false, true],
    ['TRUE', false, true],
    ['1', false, true],
    ['True', true, false],
    ['0', true, false],
    ['false', true, false],
    ['yes', true, false],
    // As the server reads it: a value with blanks around it is not "true".
    [' true', true, false],
    [1, false, false],
  ])('%j with default %s reads %s', (stored, fallback, on) => {
    expect(settingOn(stored, fallback)).toBe(on)
  })
})

describe('the switches read as stored', () => {
  // [stored, negative stock allowed (exactly "true"), editable return price (anything but "false")]
  it.each<[unknown, boolean, boolean]>([
    ['true', true, true],
    ['TRUE', false, true],
    ['1', false, true],
    ['false', false, false],
    ['', false, true],
    [undefined, false, true],
  ])('%j', (stored, exact, notFalse) => {
    expect([settingExactlyTrue(stored), settingNotFalse(stored)]).toEqual([exact, notFalse])
  })
})
