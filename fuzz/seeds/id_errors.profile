Dup {
  A x {}
  B x {}
  Value {}
}
