Profile main {
  # The main profile.
  #  Second docstring line
  description: "An example"
  application: Application app {
    version: 3
    Include inc {
      path: "other.profile"
      values: {speed: 10, "name": "n"}
    }
  }
  Include { path: "x" }
  ref: app
  template: "see ${app}"
}
