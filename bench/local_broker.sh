# Sourced by the bench scripts that publish to MQTT: Debian's broker on a
# free loopback port, its files in $work/broker. The caller stops it with
# broker_pid at its end.

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_broker() {  # sets broker_pid and broker_port, or fails
  local folder="$work/broker"
  mkdir -p "$folder"
  # The broker started as root reads its files as its own user.
  chmod 755 "$work" "$folder"
  for _ in $(seq 20); do
    broker_port=$((20000 + RANDOM % 40000))
    port_answers "$broker_port" && continue
    printf 'listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker_port" >"$folder/mosquitto.conf"
    /usr/sbin/mosquitto -c "$folder/mosquitto.conf" >"$folder/log" 2>&1 &
    broker_pid=$!
    for _ in $(seq 50); do
      port_answers "$broker_port" && return 0
      kill -0 "$broker_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=
  done
  return 1
}
