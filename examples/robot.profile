# Pick-and-place cell with two arms sharing one conveyor.
robot.Controller cell_a {
    # Controller of cell A. Speeds are in metres per second,
    # angles in radians, masses in kilograms.

    Value control_hz { value: 500 }
    Value max_speed { value: 1.2 }
    Value safety_margin { value: 0.05 }
    Value payload_kg { value: 3.5 }

    robot.Arm left {
        # Six-axis arm on the left rail.
        joints: ["shoulder_pan", "shoulder_lift", "elbow", "wrist_1", "wrist_2", "wrist_3"]
        home: [0.0, -1.5708, 1.5708, 0.0, 1.5708, 0.0]
        speed_limit: max_speed * 0.8
        gripper: robot.VacuumGripper {
            hold_force: payload_kg * 9.81 * 2
            release_delay_ms: 40
        }
    }
    robot.Arm right {
        # Six-axis arm on the right rail; mirrors the left one.
        joints: ["shoulder_pan", "shoulder_lift", "elbow", "wrist_1", "wrist_2", "wrist_3"]
        home: [0.0, -1.5708, -1.5708, 0.0, -1.5708, 0.0]
        speed_limit: max_speed * 0.8
        gripper: robot.ParallelGripper { stroke_mm: 85 force: payload_kg * 9.81 }
    }
    robot.Conveyor belt {
        speed: max_speed / 4
        length_m: 3.2
        sensors: [
            robot.Photoeye entry { position_m: 0.1 },
            robot.Photoeye pick { position_m: 1.6 },
        ]
    }

    loop_period: 1 / control_hz  // seconds per control cycle
    pid: { kp: 12.0, ki: 0.4, kd: 0.05 }
    safety: robot.SafetyZone {
        margin: safety_margin
        stop_distance: safety_margin + max_speed * 0.2
        watched: [left, right, belt]
    }
    log_topic: "/cells/${cell_a}/telemetry"
    simulate: false
}
