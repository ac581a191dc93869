"""Read, check and rewrite profiles."""
