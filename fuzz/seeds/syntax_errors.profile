Bad {
  s: "unterminated
  l: [1, 2
  t: "${ }"
}
