from profileparser.cli import main

raise SystemExit(main())
