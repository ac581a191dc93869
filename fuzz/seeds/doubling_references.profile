A r {
  Value a0 { value: [1, 2] }
  Value a1 { value: [a0, a0] }
  Value a2 { value: [a1, a1] }
  Value a3 { value: [a2, a2] }
  Value a4 { value: [a3, a3] }
  Value a5 { value: [a4, a4] }
  Value a6 { value: [a5, a5] }
  Value a7 { value: [a6, a6] }
  Value a8 { value: [a7, a7] }
  Value a9 { value: [a8, a8] }
  Value a10 { value: [a9, a9] }
  x: a10
}
