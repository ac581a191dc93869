// Nightly pipeline: extract click events from object storage, clean them and
// load them into the warehouse. The scheduler runs it with `date` set to the day.
Profile nightly_clicks {
    # Click-stream ingestion, one run per day.

    description: "Nightly click-stream ingestion"

    Include logging {
        path: "shared/logging.profile"
        values: { level: "info", format: "json" }
    }

    Value date { value: "2024-06-01" }
    Value partitions { value: 64 }
    Value max_bad_rows { value: 1000 }
    Value sample_rate { value: 1.0 }

    application: etl.Pipeline clicks {
        # Extract, transform, load.
        schedule: "0 2 * * *"
        retries: 3
        source: etl.ObjectStoreSource raw {
            bucket: "events-raw"
            prefix: "clicks/${date}/"
            format: "parquet"
        }
        stages: [
            etl.Filter drop_bots { where: "user_agent NOT LIKE '%bot%'" },
            etl.Deduplicate dedupe { keys: ["event_id"] window_hours: 24 },
            etl.Sample sample { fraction: sample_rate },
            etl.Enrich geo { lookup: "geoip" fields: ["country", "city"] },
        ]
        sink: etl.WarehouseSink warehouse {
            table: "analytics.clicks"
            partition_by: "event_date"
            partitions: partitions
            writers: partitions / 8
            on_conflict: "replace"
        }
        quality: etl.Checks {
            max_bad_rows: max_bad_rows
            max_bad_fraction: max_bad_rows / 1000000
            required: ["event_id", "user_id", "ts"]
            notify: { channel: "#data-alerts", on: ["failure", "late"] }
        }
        inputs: [raw]
        outputs: [warehouse]
    }
}
