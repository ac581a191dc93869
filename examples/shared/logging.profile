// Logging shared by the pipelines; an including profile may set `level` and `format`.
logging.Config shared_logging {
    # Where and how the pipelines log.
    Value level { value: "warning" }
    Value format { value: "text" }
    level: level
    format: format
    destination: "stderr"
    rotate_mb: 64
}
