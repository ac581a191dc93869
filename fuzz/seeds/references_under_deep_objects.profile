A r {
  Value w { value: 7 }
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
B {
x: w
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
