A r {
  Value c0 { value: 1 }
  Value c1 { value: [c0, {k: c0}, "${c0}", c0 * 2] }
  Value c2 { value: [c1, {k: c1}, "${c0}", c1 * 2] }
  Value c3 { value: [c2, {k: c2}, "${c0}", c2 * 2] }
  Value c4 { value: [c3, {k: c3}, "${c0}", c3 * 2] }
  Value c5 { value: [c4, {k: c4}, "${c0}", c4 * 2] }
  Value c6 { value: [c5, {k: c5}, "${c0}", c5 * 2] }
  Value c7 { value: [c6, {k: c6}, "${c0}", c6 * 2] }
  Value c8 { value: [c7, {k: c7}, "${c0}", c7 * 2] }
}
