Dos {
  # crlf docstring
  a: 1 # trailing
  b: [
    1,
    2,
  ]
  Value v { value: 1 }
  c: v +
    v
}
