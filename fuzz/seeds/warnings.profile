Machine m {
    Value a { value: b + 1  unit: "x" }
    Value b { value: [a, "${a}"] }
    Value s { value: "text" }
    Value r { value: s }
    x: s * 2 + r
    _class_: 1e400
    d: { k: 1, # {,
         "k": 2, j: [.5e-999, {k: O { _id_: 1 }}] }
    Include inc { path: "other.profile" }
    l: [Include i { path: "${s}" }]
}
