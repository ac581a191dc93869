R {
  a: (true_x)
  b: +false
}
