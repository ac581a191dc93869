Machine m1 {
  # Main unit
  Part p { }
  speed: 2.5
  tags: [1, 2]
  opts: {a: true, "b c": "x"}
  area: w * h
}
