A r {
  Value s { value: s }
  Value p { value: [q, p] }
  Value q { value: {k: p} }
  x: [s, p, q]
}
