"""The phases of scripts/measure, one module each, and what they share.

  common        constants of the set-up, Failed and Stopped, progress lines
  session       the processes and directories made (ended and removed on any exit), building
  installation  the program directory, the stations' pseudo-terminals, the host's window
  gateway       the gateway started and seen from /proc (CPU, wake-ups, memory)
  probe         txfile-probe on the stations' lines
  plan          how long each phase runs, and what the phases are handed (Context)
  startup, rss, idle, latency, poweron, load, download: the phases, each `measure_<name>`
"""
