Profile {
  description: "d${x}"
  application: [1]
  a: 1
  a: 2
  Include { other: 1 Child {} }
  e: 2 * nope
  r: missing
}
