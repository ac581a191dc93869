a.b.Outer o {
  m {  
  Inner i {
      Value deep { value: [1, {x: [Value inlist { value: 2 }]}] }
    }
  }
  v: Value inattr { value: Val-e nested { value: 4 } }
  d: {k: Value indict { value: 4 }, "q k": [ ], e: { }}
  l: [Value x1 { value: 5 }, [Value x2 { value: x1 * 2 }]]
  t: true
  f: false
  s: ""
  e: "${deep}${inattr}"
}
