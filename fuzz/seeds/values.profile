Config cfg {
  // Tunable values
  Value w { value: 10 }
  Value h { value: 2.5 }
  Value name { value: "wide" }
  Value flag { value: false }
  Value neg { value: -3 }
  area: w * h
  half: w / 2
  sum: w + h - (neg * 2)
  minus: -w
  paren: (h)
  label: "${name} is ${ w } by ${h}"
  broken: name * 2
  unknown: w + q
  list: [w, [h, [w * 2]], {k: w}]
}
