set pagination off
set confirm off
source trace.py
break *0x555555595303
run --benchmark_filter=IdlePass
ignore 1 300
continue
tracefn 0x555555595308
