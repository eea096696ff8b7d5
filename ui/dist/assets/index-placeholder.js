console.log("mervane")
