Machine m {
    Value v { value: 2 }
    # fmt: off
    grid: [1,0,
           0,1]   # kept
    # fmt: on
    w: v *
      (v + 1)  // wh
  - 3
    B b // head
    { x: 1 }
    C c {
        // fmt: off
        y:  2 }
}
