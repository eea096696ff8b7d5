// What the units page works out from the lists it reads.

export interface Unit {
  id: string
  name: string
  [k: string]: unknown
}

export interface MustRound {
  id: string
  unit_name: string
}

/** The must-round entry of a unit: its exact name, no trimming, same case. */
export function mustRoundEntry(list: MustRound[], unitName: string): MustRound | undefined {
  return list.find((m) => m.unit_name === unitName)
}
